#pragma once
// Serves one clipboard content to other X clients from a thread and an X
// connection of its own, reading each block in pieces as a reader asks for
// it: a block larger than one property goes by the incremental (INCR)
// transfer, so serving never holds more than a piece of it in memory. Qt's
// clipboard hands each format over as one byte array, which for a block of a
// gigabyte costs a gigabyte more; small contents stay with Qt's clipboard.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/clipboard/TClipboardBlock.h"

class TX11SelectionOwner {
  public:
    // One format of the content: its MIME type and its bytes.
    using TContent = std::vector<std::pair<QString, TClipboardBlockReader>>;

    // Takes the CLIPBOARD selection of the X display in DISPLAY for the
    // content; nothing when there is no X server, the build has no X
    // support or the selection cannot be taken. onChange runs on the serving
    // thread once another client has taken the selection, and again once the
    // transfers begun before are done and the content is let go.
    static std::unique_ptr<TX11SelectionOwner> Start(TContent content,
                                                     std::function<void()> onChange);
    // Stops serving at once; a transfer still running is cut short.
    ~TX11SelectionOwner();
    TX11SelectionOwner(const TX11SelectionOwner&) = delete;
    TX11SelectionOwner& operator=(const TX11SelectionOwner&) = delete;

    // Whether the selection is still ours.
    bool Owns() const { return owns_.load(); }
    // Whether the serving thread has finished: the selection went to another
    // client and the transfers it had begun are done.
    bool Finished() const { return finished_.load(); }

    // The most bytes one property holds: a larger block goes in pieces of
    // this size.
    static qint64 PieceSize();
    // How long a reader may leave a transfer in pieces unasked before it is
    // dropped (30 seconds). Settable for tests.
    static int StaleTransferTimeout();
    static void SetStaleTransferTimeout(int milliseconds);

    struct TServer;

  private:
    TX11SelectionOwner() = default;
    std::unique_ptr<TServer> server_;
    std::atomic<bool> owns_{false};
    std::atomic<bool> finished_{false};
};
