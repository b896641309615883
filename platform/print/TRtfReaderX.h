#pragma once
// A reader for the rich text format as word processors write it, into a
// QTextDocument: the font and colour tables, character formatting (\b \i
// \ul \f \fs \cf), paragraph alignment, \par \line \tab, \uN with its
// fallback characters, \'hh in the document's or the font's code page and
// groups; destinations it does not know are skipped. Damaged input gives
// the best document the readable part allows; input that is not rich text
// at all raises.
#include <QByteArray>

class QTextDocument;

// Replaces the document's content. Raises Exception when the bytes do not
// begin with "{\rtf".
void ReadRtf(const QByteArray& rtf, QTextDocument& document);
