#pragma once

#include <cstddef>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/core/BackendOptions.h>

// The entry of the SDL2 backend's module, which the program loads only when
// it picks that backend, so that SDL's many libraries are not mapped
// otherwise. Returns a new backend (the caller owns it), or null with the
// reason in `error` (at most errorSize bytes, terminated).
extern "C" gleam::IBackend* GleamOpenSdlBackend(const gleam::TBackendOptions* options, char* error,
                                                 std::size_t errorSize);
using TGleamOpenSdlBackend = decltype(&GleamOpenSdlBackend);
