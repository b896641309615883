#pragma once
// X's COMPOUND_TEXT, as other programs answer a request for TEXT, decoded
// to UTF-8 piece by piece: ASCII and the Latin-1 right half (the initial
// sets, and designated again by ESC ( B and ESC - A), UTF-8 segments
// between ESC % G and ESC % @, and the direction marks (CSI 1 ], CSI 2 ],
// CSI ]), which carry no characters. Any other character set cannot be read
// as the text it is, and fails the decoding rather than come through as
// wrong characters.
#include <QByteArray>

class TCompoundTextDecoder {
  public:
    // Appends the UTF-8 of the next bytes of the text to out; false, with
    // what came before the unreadable part appended, at a form it cannot
    // read. An escape sequence cut by the end of bytes waits for the next.
    bool Decode(const char* bytes, qsizetype size, QByteArray& out);
    // Whether the text may end here: no escape sequence is cut off.
    bool Complete() const { return pending_.isEmpty(); }

  private:
    // The length of the control sequence at text[at] (ESC or CSI), 0 when
    // it is cut off by the end, -1 when it cannot be read.
    qsizetype Sequence(const QByteArray& text, qsizetype at);

    QByteArray pending_;  // the start of a sequence the last bytes cut off
    bool utf8_ = false;   // inside a UTF-8 segment
};
