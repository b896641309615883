#pragma once
// One X connection of our own with a window for selection transfers, used
// from one thread at a time: what the selection owner and the selection
// reader share. Only built with xcb.
#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdlib>
#include <vector>

class TX11Connection {
  public:
    TX11Connection() = default;
    // Gives a selection of ours up with the window, and disconnects.
    ~TX11Connection();
    TX11Connection(const TX11Connection&) = delete;
    TX11Connection& operator=(const TX11Connection&) = delete;

    // Connects to the display in DISPLAY and makes an input-only window that
    // reports its property changes; false when any of it fails.
    bool Open();
    xcb_connection_t* Connection() const { return c_; }
    xcb_window_t Window() const { return window_; }
    bool Failed() const { return !c_ || xcb_connection_has_error(c_); }

    // The atoms of the names, in order; false when any is missing.
    bool InternAtoms(const std::vector<QByteArray>& names, std::vector<xcb_atom_t>& atoms);

    // Hands every event that has come to handle, flushing what we sent.
    template <typename F>
    void Dispatch(F handle) {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                handle(event);
                std::free(event);
            }
            xcb_flush(c_);
            // A flush that had to wait may have read events meanwhile; the
            // descriptor would not wake us for those.
            xcb_generic_event_t* event = xcb_poll_for_queued_event(c_);
            if (!event)
                return;
            handle(event);
            std::free(event);
        }
    }

    // Waits up to milliseconds (-1: no limit) for events or a Wake; true
    // when woken (the wake is taken).
    bool Wait(int milliseconds);
    // Wakes a Wait from another thread.
    void Wake();

  private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    int wake_[2] = {-1, -1};
};
