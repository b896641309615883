/*
 * Holds an X connection and a pipe side by side, so one poll can sleep on both the server's events
 * and a wake from another thread. Open must succeed before the other calls; what it made before
 * failing is left to the destructor.
 */
#include "platform/clipboard/TX11Connection.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

TX11Connection::~TX11Connection() {
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
    if (c_) {
        if (window_ != XCB_WINDOW_NONE)
            xcb_destroy_window(c_, window_);
        xcb_disconnect(c_);
    }
}

bool TX11Connection::Open() {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    // Both pipe ends are non-blocking: the drain in Wait ends once the pipe is empty, and Wake
    // cannot hang on a full one.
    if (screens.rem <= 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    window_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return !Failed();
}

bool TX11Connection::InternAtoms(const std::vector<QByteArray>& names,
                                 std::vector<xcb_atom_t>& atoms) {
    // All requests go out before the first reply is awaited, so many names cost about one round
    // trip.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray& name : names)
        cookies.push_back(xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.data()));
    atoms.clear();
    bool all = true;
    for (xcb_intern_atom_cookie_t cookie : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
        // A missing atom doesn't stop the loop: every reply is collected and atoms keeps the index
        // order of names.
        all = all && reply && reply->atom != XCB_ATOM_NONE;
        std::free(reply);
    }
    return all;
}

bool TX11Connection::Wait(int milliseconds) {
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // X events alone, a timeout and a poll error all give false.
    if (::poll(fds, 2, milliseconds) <= 0 || !fds[1].revents)
        return false;
    char drained[64];
    // Wakes merge: three sent before this Wait give one true.
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
    return true;
}

void TX11Connection::Wake() {
    const char wake = 1;
    // A full pipe already wakes the waiter.
    while (::write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
    }
}
