#include "platform/clipboard/TX11SelectionReader.h"

#include <atomic>

#ifdef VELMAR_HAVE_XCB
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clipboard/TCompoundTextDecoder.h"
#include "platform/clipboard/TX11Connection.h"
#include "platform/core/TryStartThread.h"
#endif

namespace {
std::atomic<int> stallTimeout{10000};
}

int TX11SelectionReader::StallTimeout() {
    return stallTimeout;
}

void TX11SelectionReader::SetStallTimeout(int milliseconds) {
    stallTimeout = milliseconds;
}

#ifndef VELMAR_HAVE_XCB

struct TX11SelectionReader::TState {};

std::unique_ptr<TX11SelectionReader> TX11SelectionReader::Start(xcb_connection_t*) {
    return nullptr;
}
TX11SelectionReader::~TX11SelectionReader() = default;
TClipboardTextSource::TEncoding TX11SelectionReader::Encoding() const {
    return teUtf8;
}
TClipboardTextSource::TNext TX11SelectionReader::Next(QByteArray&, int) {
    return tnEnd;
}
QString TX11SelectionReader::ErrorString() const {
    return {};
}
qint64 TX11SelectionReader::AnnouncedSize() const {
    return 0;
}

#else

namespace {

using Clock = std::chrono::steady_clock;

struct TFree {
    void operator()(void* p) const { std::free(p); }
};
using TPropertyReply = std::unique_ptr<xcb_get_property_reply_t, TFree>;

QString Seconds(int milliseconds) {
    const int seconds = std::max(1, (milliseconds + 999) / 1000);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

}  // namespace

struct TX11SelectionReader::TState {
    TX11Connection x;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_window_t owner = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, incr = XCB_ATOM_NONE,
               utf8String = XCB_ATOM_NONE, utf8Mime = XCB_ATOM_NONE, text = XCB_ATOM_NONE,
               compoundText = XCB_ATOM_NONE, property = XCB_ATOM_NONE;
    // The transfer thread's own.
    bool ownerGone = false;  // its window was destroyed
    bool newValue = false;   // the owner has put a piece into our property
    QString failure;         // why the owner's answer could not be had
    bool compound = false;   // the text comes as COMPOUND_TEXT, decoded here
    TCompoundTextDecoder decoder;
    std::atomic<qint64> announced{0};

    // Between the transfer's thread and the reader of the pieces.
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::deque<QByteArray> queue;
    TEncoding encoding = teUtf8;
    bool done = false;  // nothing more goes into the queue
    QString error;      // why, when it ended early
    std::atomic<bool> stop{false};
    std::thread thread;

    ~TState() {
        if (thread.joinable()) {
            stop = true;
            x.Wake();
            thread.join();
        }
    }

    // Notes what the owner did; true when this is the answer to our request
    // for target, with the property it names in answered.
    bool Note(xcb_generic_event_t* event, xcb_atom_t target, xcb_atom_t& answered) {
        switch (event->response_type & 0x7F) {
            case XCB_SELECTION_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                if (notify->requestor == window && notify->selection == clipboard &&
                    notify->target == target) {
                    answered = notify->property;
                    return true;
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->window == window && notify->atom == property)
                    newValue = notify->state == XCB_PROPERTY_NEW_VALUE;
                break;
            }
            case XCB_DESTROY_NOTIFY:
                if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == owner)
                    ownerGone = true;
                break;
            default:
                // An error on the owner's window: it is gone.
                if (event->response_type == 0)
                    ownerGone = true;
                break;
        }
        return false;
    }

    // Asks the owner to put the selection as target into our property.
    // True with the property it names (none: refused); false when it did not
    // answer (failure says why) or the reader stopped the transfer.
    bool Convert(xcb_atom_t target, xcb_atom_t& answered) {
        xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stallTimeout);
        for (;;) {
            bool got = false;
            x.Dispatch(
                [&](xcb_generic_event_t* event) { got = Note(event, target, answered) || got; });
            if (got)
                return true;
            if (stop)
                return false;
            if (x.Failed()) {
                failure = QStringLiteral(
                    "The connection to the X server broke while the "
                    "clipboard's text was asked for");
                return false;
            }
            if (ownerGone) {
                failure = QStringLiteral(
                    "The program that held the clipboard closed before it "
                    "gave its text");
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                failure = QStringLiteral(
                              "The program that holds the clipboard did not answer "
                              "within %1")
                              .arg(Seconds(stallTimeout));
                return false;
            }
            x.Wait(static_cast<int>(left.count()) + 1);
        }
    }

    TPropertyReply TakeProperty() {
        return TPropertyReply(xcb_get_property_reply(
            c,
            xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
    }

    bool IsText(xcb_atom_t type) const {
        return type == utf8String || type == utf8Mime || type == XCB_ATOM_STRING || type == text ||
               type == compoundText;
    }

    // The bytes of a piece; false when the property holds no text.
    bool PieceOf(const xcb_get_property_reply_t* reply, QByteArray& piece) {
        if (!reply || reply->type == XCB_ATOM_NONE)
            return false;
        const int length = xcb_get_property_value_length(reply);
        if (length == 0) {
            piece.clear();
            return true;
        }
        if (reply->format != 8 || !IsText(reply->type))
            return false;
        piece = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
        compound = reply->type == compoundText;
        std::lock_guard lock(mutex);
        if (reply->type == XCB_ATOM_STRING)
            encoding = teLatin1;
        return true;
    }

    // A piece that came as COMPOUND_TEXT as UTF-8; false when it holds a
    // form that cannot be read, or the text ends inside an escape sequence.
    bool Readable(QByteArray& piece, bool last) {
        if (!compound)
            return true;
        QByteArray utf8;
        const bool read =
            decoder.Decode(piece.constData(), piece.size(), utf8) && (!last || decoder.Complete());
        piece = std::move(utf8);
        return read;
    }

    static QString Unreadable() {
        return QStringLiteral(
            "The program that holds the clipboard sent its text in a form that cannot be read");
    }

    void Push(QByteArray piece) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(piece));
        arrived.notify_all();
    }

    void End(const QString& why = {}) {
        std::lock_guard lock(mutex);
        done = true;
        error = why;
        arrived.notify_all();
    }

    bool Room() const {
        std::lock_guard lock(mutex);
        return queue.empty();
    }

    // The pieces of an incremental transfer: the owner puts one into our
    // property, we take it (deleting the property asks for the next one),
    // and an empty piece ends it. We take the next piece only once the one
    // before has been read, so the owner waits for us and not the memory.
    void Run() {
        Clock::time_point asked = Clock::now();
        for (;;) {
            xcb_atom_t unused = XCB_ATOM_NONE;
            x.Dispatch([&](xcb_generic_event_t* event) { Note(event, XCB_ATOM_NONE, unused); });
            if (stop)
                return;
            if (x.Failed())
                return End(
                    QStringLiteral("The connection to the X server broke while the "
                                   "clipboard's text arrived"));
            if (newValue && Room()) {
                newValue = false;
                QByteArray piece;
                if (!PieceOf(TakeProperty().get(), piece))
                    return End(
                        QStringLiteral("The program that holds the clipboard sent a "
                                       "piece of its text that is not text"));
                const bool last = piece.isEmpty();
                if (!Readable(piece, last))
                    return End(Unreadable());
                if (last)
                    return End();
                Push(std::move(piece));
                asked = Clock::now();
                continue;
            }
            int wait = -1;  // for room: the reader wakes us
            if (!newValue) {
                if (ownerGone)
                    return End(
                        QStringLiteral("The program that held the clipboard closed "
                                       "before all of its text arrived"));
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    asked + std::chrono::milliseconds(stallTimeout) - Clock::now());
                if (left.count() <= 0)
                    return End(QStringLiteral("The program that holds the clipboard stopped "
                                              "sending its text: nothing came for %1")
                                   .arg(Seconds(stallTimeout)));
                wait = static_cast<int>(left.count()) + 1;
            }
            x.Wait(wait);
        }
    }

    // Finds the owner and starts the transfer's thread, which asks it for
    // the text: an owner slow to answer, or one that never does, then keeps
    // no one waiting who could not cancel. False when there is no owner to
    // ask, or no thread.
    bool Begin(xcb_connection_t* toolkit) {
        std::vector<xcb_atom_t> atoms;
        if (!x.Open() || !x.InternAtoms({"CLIPBOARD", "TARGETS", "INCR", "UTF8_STRING",
                                         "text/plain;charset=utf-8", "TEXT", "COMPOUND_TEXT",
                                         "_VELMAR_SELECTION"},
                                        atoms))
            return false;
        c = x.Connection();
        window = x.Window();
        clipboard = atoms[0];
        targets = atoms[1];
        incr = atoms[2];
        utf8String = atoms[3];
        utf8Mime = atoms[4];
        text = atoms[5];
        compoundText = atoms[6];
        property = atoms[7];
        using TOwnerReply = std::unique_ptr<xcb_get_selection_owner_reply_t, TFree>;
        const TOwnerReply reply(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
        if (!reply || reply->owner == XCB_WINDOW_NONE)
            return false;
        owner = reply->owner;
        // The X server hands each client its own range of ids: a window in
        // the toolkit's range is the toolkit's, which would answer only once
        // we stopped waiting.
        if (toolkit) {
            const xcb_setup_t* setup = xcb_get_setup(toolkit);
            if ((owner & ~setup->resource_id_mask) == setup->resource_id_base)
                return false;
        }
        // Its window's end tells us the owner has gone, rather than a wait.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, owner, XCB_CW_EVENT_MASK, &mask);
        return TryStartThread(thread, [this] {
            if (Ask())
                Run();
        });
    }

    // The owner's answer to one of the text targets: a whole piece (the
    // transfer ends), the start of a transfer in pieces (true: Run takes
    // them), or none (the transfer ends with the reason).
    bool Ask() {
        std::vector<xcb_atom_t> wanted = {utf8String, utf8Mime, XCB_ATOM_STRING, text};
        xcb_atom_t answered = XCB_ATOM_NONE;
        if (!Convert(targets, answered))
            return Failed();
        if (answered != XCB_ATOM_NONE) {
            const TPropertyReply list = TakeProperty();
            if (list && list->type == XCB_ATOM_ATOM && list->format == 32) {
                const auto* offered =
                    static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
                const int count = xcb_get_property_value_length(list.get()) / 4;
                std::erase_if(wanted, [&](xcb_atom_t target) {
                    return std::find(offered, offered + count, target) == offered + count;
                });
            }
        }
        for (xcb_atom_t target : wanted) {
            if (!Convert(target, answered))
                return Failed();
            if (answered == XCB_ATOM_NONE)
                continue;  // refused: the next target
            if (target == XCB_ATOM_STRING) {
                std::lock_guard lock(mutex);
                encoding = teLatin1;
            }
            const TPropertyReply first = TakeProperty();
            if (first && first->type == incr) {
                if (xcb_get_property_value_length(first.get()) >= 4)
                    announced = *static_cast<const uint32_t*>(xcb_get_property_value(first.get()));
                newValue = false;
                return true;
            }
            QByteArray piece;
            if (!PieceOf(first.get(), piece) || !Readable(piece, true)) {
                failure = Unreadable();
                return Failed();
            }
            announced = piece.size();
            Push(std::move(piece));
            End();
            return false;
        }
        failure = QStringLiteral(
            "The program that holds the clipboard gives its text in no form that can be read");
        return Failed();
    }

    // A transfer that went wrong before it began still reports why.
    bool Failed() {
        End(failure);
        return false;
    }
};

std::unique_ptr<TX11SelectionReader> TX11SelectionReader::Start(xcb_connection_t* toolkit) {
    std::unique_ptr<TX11SelectionReader> reader(new TX11SelectionReader);
    reader->state_ = std::make_unique<TState>();
    if (!reader->state_->Begin(toolkit))
        return nullptr;
    return reader;
}

TX11SelectionReader::~TX11SelectionReader() = default;

TClipboardTextSource::TEncoding TX11SelectionReader::Encoding() const {
    std::lock_guard lock(state_->mutex);
    return state_->encoding;
}

TClipboardTextSource::TNext TX11SelectionReader::Next(QByteArray& piece, int milliseconds) {
    TState& s = *state_;
    std::unique_lock lock(s.mutex);
    s.arrived.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)),
                       [&] { return !s.queue.empty() || s.done; });
    if (!s.queue.empty()) {
        piece = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        // Room again: the transfer asks for the next piece.
        if (s.thread.joinable())
            s.x.Wake();
        return tnPiece;
    }
    if (s.done)
        return s.error.isEmpty() ? tnEnd : tnError;
    return tnWaiting;
}

QString TX11SelectionReader::ErrorString() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

qint64 TX11SelectionReader::AnnouncedSize() const {
    return state_->announced;
}

#endif
