#include "platform/clipboard/TX11SelectionOwner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef VELMAR_HAVE_XCB
#include "platform/clipboard/TX11Connection.h"
#include "platform/core/TryStartThread.h"
#endif

namespace {

// Big enough that a transfer of a gigabyte takes a few thousand round trips,
// small enough that serving costs no memory worth counting.
constexpr qint64 MaxPieceSize = 1024 * 1024;

// A reader that stops asking for pieces for this long has gone away.
std::atomic<int> staleTransferMs{30000};

}  // namespace

qint64 TX11SelectionOwner::PieceSize() {
    return MaxPieceSize;
}

int TX11SelectionOwner::StaleTransferTimeout() {
    return staleTransferMs;
}

void TX11SelectionOwner::SetStaleTransferTimeout(int milliseconds) {
    staleTransferMs = milliseconds;
}

#ifndef VELMAR_HAVE_XCB

struct TX11SelectionOwner::TServer {};

std::unique_ptr<TX11SelectionOwner> TX11SelectionOwner::Start(TContent, std::function<void()>) {
    return nullptr;
}

TX11SelectionOwner::~TX11SelectionOwner() = default;

#else

namespace {

using Clock = std::chrono::steady_clock;

// A target we answer: its atom, the type of the reply and the block.
struct TTarget {
    xcb_atom_t atom;
    xcb_atom_t type;
    std::size_t block;
};

// One incremental transfer: the reader deletes the property, we write the
// next piece into it; an empty piece ends it.
struct TTransfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::size_t block;
    qint64 offset = 0;
    Clock::time_point lastActive;
};

}  // namespace

struct TX11SelectionOwner::TServer {
    TX11SelectionOwner* owner = nullptr;
    TX11Connection x;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, timestamp = XCB_ATOM_NONE,
               incr = XCB_ATOM_NONE;
    qint64 pieceSize = MaxPieceSize;
    TContent content;
    std::vector<TTarget> answers;
    std::vector<TTransfer> transfers;
    std::vector<char> piece;
    std::function<void()> onChange;
    // The thread starts before the selection is taken, which a refused
    // thread could not give back to Qt (Qt's time would be older), and
    // serves once told to (1); 2 tells it to end.
    std::atomic<int> serve{0};
    std::thread thread;

    // The connection goes after the thread: destroying its window gives the
    // selection up if it is still ours.
    ~TServer() {
        if (serve == 0) {
            serve = 2;
            serve.notify_one();
        }
        if (thread.joinable()) {
            x.Wake();
            thread.join();
        }
    }

    bool Connect(const TContent& formats) {
        if (!x.Open())
            return false;
        c = x.Connection();
        window = x.Window();
        // Also turns on big requests, so a piece may pass the classic limit.
        const qint64 requestBytes = qint64(xcb_get_maximum_request_length(c)) * 4;
        pieceSize = std::min(MaxPieceSize, requestBytes - 1024);
        if (pieceSize <= 0)
            return false;
        piece.resize(static_cast<std::size_t>(pieceSize));

        std::vector<QByteArray> names = {"CLIPBOARD",
                                         "TARGETS",
                                         "TIMESTAMP",
                                         "INCR",
                                         "UTF8_STRING",
                                         "TEXT",
                                         "_VELMAR_CLIPBOARD_TIME"};
        for (const auto& [mime, reader] : formats) {
            names.push_back(mime.toUtf8());
            if (mime == QLatin1String("text/plain"))
                names.push_back("text/plain;charset=utf-8");
        }
        std::vector<xcb_atom_t> atoms;
        if (!x.InternAtoms(names, atoms))
            return false;
        clipboard = atoms[0];
        targets = atoms[1];
        timestamp = atoms[2];
        incr = atoms[3];
        const xcb_atom_t utf8String = atoms[4], text = atoms[5], timeProperty = atoms[6];
        std::size_t next = 7;
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const xcb_atom_t mime = atoms[next++];
            answers.push_back({mime, mime, i});
            if (formats[i].first == QLatin1String("text/plain")) {
                // The names other programs ask text by.
                const xcb_atom_t charset = atoms[next++];
                answers.push_back({charset, charset, i});
                answers.push_back({utf8String, utf8String, i});
                answers.push_back({text, utf8String, i});
            }
        }

        // The server's time, for the ownership: an empty append to a
        // property of our own comes back with it.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, timeProperty, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            const bool got =
                (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->window == window;
            if (got)
                time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
            if (got)
                break;
        }
        if (xcb_connection_has_error(c) || time == XCB_CURRENT_TIME)
            return false;
        xcb_set_selection_owner(c, window, clipboard, time);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
        const bool owned = reply && reply->owner == window;
        std::free(reply);
        return owned;
    }

    void Run() {
        for (;;) {
            // Before the dispatch, which sends what dropping a transfer asks.
            DropStaleTransfers();
            x.Dispatch([this](xcb_generic_event_t* event) { Handle(event); });
            if (x.Failed())
                break;
            if (!owner->Owns() && transfers.empty())
                break;
            if (x.Wait(transfers.empty() ? -1 : std::min(1000, staleTransferMs.load()))) {
                // Stopped by our side, which lets the content go itself.
                owner->finished_ = true;
                return;
            }
        }
        // Done serving: the blocks' files go now, not when the next copy
        // comes, and the owner may be let go.
        Lose();
        content.clear();
        owner->finished_ = true;
        if (onChange)
            onChange();
    }

    void Lose() {
        if (owner->owns_.exchange(false) && onChange)
            onChange();
    }

    void Handle(xcb_generic_event_t* event) {
        switch (event->response_type & 0x7F) {
            case XCB_SELECTION_REQUEST:
                Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_CLEAR: {
                const auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
                if (clear->selection == clipboard && clear->owner == window)
                    Lose();
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->state == XCB_PROPERTY_DELETE)
                    Continue(notify->window, notify->atom);
                break;
            }
            default:
                // Errors of requests on a reader's window that has gone.
                break;
        }
    }

    const TTarget* AnswerFor(xcb_atom_t target) const {
        for (const TTarget& answer : answers)
            if (answer.atom == target)
                return &answer;
        return nullptr;
    }

    void Answer(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;
        // A reader of old gives no property: the target names it.
        const xcb_atom_t property =
            request.property != XCB_ATOM_NONE ? request.property : request.target;
        if (request.selection == clipboard && owner->Owns()) {
            if (request.target == targets) {
                std::vector<xcb_atom_t> list = {targets, timestamp};
                for (const TTarget& answer : answers)
                    list.push_back(answer.atom);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()),
                                    list.data());
                notify.property = property;
            } else if (request.target == timestamp) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    XCB_ATOM_INTEGER, 32, 1, &time);
                notify.property = property;
            } else if (const TTarget* answer = AnswerFor(request.target)) {
                if (Serve(request.requestor, property, *answer))
                    notify.property = property;
            }
        }
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    // Writes a block whole, or starts its incremental transfer.
    bool Serve(xcb_window_t requestor, xcb_atom_t property, const TTarget& answer) {
        const TClipboardBlockReader& reader = content[answer.block].second;
        if (reader.Size() <= pieceSize) {
            const qint64 got = reader.Read(0, piece.data(), reader.Size());
            if (got != reader.Size())
                return false;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, answer.type, 8,
                                static_cast<uint32_t>(got), piece.data());
            return true;
        }
        // The reader's deletions of the property ask for the pieces.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
        const uint32_t lowerBound =
            static_cast<uint32_t>(std::min<qint64>(reader.Size(), UINT32_MAX));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1,
                            &lowerBound);
        transfers.push_back({requestor, property, answer.type, answer.block, 0, Clock::now()});
        return true;
    }

    void Continue(xcb_window_t requestor, xcb_atom_t property) {
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            TTransfer& transfer = transfers[i];
            if (transfer.requestor != requestor || transfer.property != property)
                continue;
            const TClipboardBlockReader& reader = content[transfer.block].second;
            const qint64 want = std::min(pieceSize, reader.Size() - transfer.offset);
            const qint64 got = want > 0 ? reader.Read(transfer.offset, piece.data(), want) : 0;
            // A block that cannot be read ends early: the reader sees it short.
            const uint32_t length = got > 0 ? static_cast<uint32_t>(got) : 0;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, 8,
                                length, piece.data());
            if (length == 0) {
                StopWatching(requestor, i);
                transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                transfer.offset += length;
                transfer.lastActive = Clock::now();
            }
            return;
        }
    }

    // Stops the property notices of a reader's window once no other
    // transfer of it is left.
    void StopWatching(xcb_window_t requestor, std::size_t ending) {
        for (std::size_t i = 0; i < transfers.size(); ++i)
            if (i != ending && transfers[i].requestor == requestor)
                return;
        const uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
    }

    void DropStaleTransfers() {
        const Clock::time_point now = Clock::now();
        const auto stale = std::chrono::milliseconds(staleTransferMs.load());
        for (std::size_t i = transfers.size(); i-- > 0;) {
            if (now - transfers[i].lastActive <= stale)
                continue;
            // Its window may live on: its notices would keep coming to us.
            StopWatching(transfers[i].requestor, i);
            transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
};

std::unique_ptr<TX11SelectionOwner> TX11SelectionOwner::Start(TContent content,
                                                              std::function<void()> onChange) {
    for (const auto& [mime, reader] : content)
        if (!reader.Valid())
            return nullptr;
    std::unique_ptr<TX11SelectionOwner> owner(new TX11SelectionOwner);
    owner->server_ = std::make_unique<TServer>();
    TServer& server = *owner->server_;
    server.owner = owner.get();
    // Without its thread nobody would answer: Qt serves the content instead.
    if (!TryStartThread(server.thread, [&server] {
            server.serve.wait(0);
            if (server.serve == 1)
                server.Run();
        }))
        return nullptr;
    if (!server.Connect(content))
        return nullptr;
    server.content = std::move(content);
    server.onChange = std::move(onChange);
    owner->owns_ = true;
    server.serve = 1;
    server.serve.notify_one();
    return owner;
}

TX11SelectionOwner::~TX11SelectionOwner() {
    // The thread reads the flags: it stops before they go.
    server_.reset();
}

#endif
