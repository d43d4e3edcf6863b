#pragma once
// The kind of computer the application runs on, as far as what it tells the user and which ways
// out it offers: a Mac (System Settings panes, Full Disk Access, the WhatsApp desktop app) or
// another desktop, where the other applications' databases are copies the user puts in place.
// A plain value; the application takes the running one, tests set either.
namespace lumora {

struct KivHost {
    bool isMac = false;

    static constexpr KivHost running() {
#ifdef __APPLE__
        return {true};
#else
        return {false};
#endif
    }
    // "Mac" on a Mac, "computer" elsewhere: "stays on this Mac", "stays on this computer".
    constexpr const char *computer() const { return isMac ? "Mac" : "computer"; }
};

} // namespace lumora
