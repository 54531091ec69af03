#pragma once

#include <gleamgauge/Config.h>

#include <stdexcept>
#include <string>

namespace gleam {

// Base of every failure the platform reports. Message() is what the error box shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A system resource (a timer, a bitmap's memory) could not be had.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// An operation that the object's current state does not allow, such as
// drawing on a control that has no parent window.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// A bitmap of an impossible size, or one whose memory could not be allocated.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A value given as text (a property value, a stored form description) that
// cannot be converted.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace gleam
