// The helpers the X11 and Wayland backends share: the key table and the
// wake-up descriptor. Both exist only where those backends do.
#if defined(__linux__)

#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

#include "platform/backends/WakeFd.h"
#include "platform/backends/XkbKeys.h"

namespace gleam {
namespace {

// Crafted keysyms: each key the controls know in its plain and its other
// form, and near neighbours that must stay Other.
TEST(XkbKeys, KeysymsMapToTheControlsKeys) {
    const struct {
        uint32_t Keysym;
        TKey Key;
    } cases[] = {
        {XKB_KEY_space, TKey::Space},        {XKB_KEY_Return, TKey::Return},
        {XKB_KEY_KP_Enter, TKey::Return},    {XKB_KEY_Tab, TKey::Tab},
        {XKB_KEY_ISO_Left_Tab, TKey::Tab},   {XKB_KEY_Escape, TKey::Escape},
        {XKB_KEY_KP_Space, TKey::Other},     {XKB_KEY_KP_Tab, TKey::Other},
        {XKB_KEY_Linefeed, TKey::Other},     {XKB_KEY_a, TKey::Other},
        {XKB_KEY_NoSymbol, TKey::Other},     {XKB_KEY_VoidSymbol, TKey::Other},
        {0x20u | 0x01000000u, TKey::Other},  // U+0020 as a Unicode keysym is not XKB_KEY_space
    };
    for (const auto& c : cases) EXPECT_EQ(KeyOfKeysym(c.Keysym), c.Key) << "keysym 0x" << std::hex << c.Keysym;
}

bool readable(const TWakeFd& wake, int timeoutMs) {
    pollfd fd{wake.Fd(), POLLIN, 0};
    return poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN);
}

// Wakes before a drain count as one; a drain leaves nothing behind, and a
// second one finds nothing.
TEST(WakeFd, WakesMakeItReadableUntilDrained) {
    const TWakeFd wake;
    EXPECT_FALSE(readable(wake, 0));
    wake.Wake();
    wake.Wake();
    TWakeFd::Wake(wake.Fd());
    EXPECT_TRUE(readable(wake, 0));
    EXPECT_TRUE(wake.Drain());
    EXPECT_FALSE(readable(wake, 0));
    EXPECT_FALSE(wake.Drain());
}

// Another thread's wake ends a wait without limit.
TEST(WakeFd, AWakeFromAnotherThreadEndsAWait) {
    const TWakeFd wake;
    std::thread other([&] { wake.Wake(); });
    EXPECT_TRUE(readable(wake, -1));
    other.join();
    EXPECT_TRUE(wake.Drain());
}

}  // namespace
}  // namespace gleam

#endif
