#pragma once
// A rich-text property of the print job: a document read from its RTF,
// which stays the stored form so that the text can always be put back as
// it was (after a rendering typed replacements into it).
#include <QByteArray>
#include <memory>

class QTextDocument;

class TRichTextX {
  public:
    TRichTextX();
    ~TRichTextX();
    TRichTextX(const TRichTextX&) = delete;
    TRichTextX& operator=(const TRichTextX&) = delete;

    // Raises when the bytes are not rich text; the old text stays then.
    void LoadRtf(const QByteArray& rtf);
    QByteArray Rtf() const { return rtf_; }
    // Reads the stored RTF again, dropping changes made to the document.
    void Reload();
    QTextDocument& Document() { return *document_; }
    const QTextDocument& Document() const { return *document_; }
    // Holds at least one line of text.
    bool HasLines() const;

  private:
    QByteArray rtf_;
    std::unique_ptr<QTextDocument> document_;
};
