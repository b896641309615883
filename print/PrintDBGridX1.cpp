/*
 * Fills a print job with fixed settings: page options, header, footer, title and two rich texts,
 * which are built as RTF bytes and handed to LoadRtf. Members of the job that are not assigned
 * here keep the values the caller gave them.
 */
#include "print/PrintDBGridX1.h"

#include "platform/print/TPrintDBGridX.h"

QByteArray BeforeGridText_Data() {
    return QByteArrayLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
        "Arial;}{\\f1\\fswiss\\fcharset0 MS Sans Serif;}}\r\n"
        "\\viewkind4\\uc1\\pard\\qc\\b\\f0\\fs28 Rich text before grid.\\par\r\n"
        "\\pard\\lang1049\\b0\\fs16\\par\r\n"
        "\\b\\fs18 TPrintDBGridX component allows you to draw rich text before grid.\\par\r\n"
        "\\b0\\fs16\\par\r\n"
        "\\b\\i\\ul\\fs18 Use BeforeGridText property to type text.\\par\r\n"
        "\\ulnone\\b0\\i0\\f1\\fs16\\par\r\n"
        "}\r\n");
}

QByteArray AfterGridText_Data() {
    // The mark %[Today] is plain text at this point and goes into the job unexpanded. It is
    // spelled differently from the &[Page] mark in the page header.
    return QByteArrayLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
        "Arial;}{\\f1\\fswiss\\fcharset0 MS Sans Serif;}}\r\n"
        "\\viewkind4\\uc1\\pard\\b\\f0\\fs20\\par\r\n"
        "\\lang1049 Rich text after grid\\par\r\n"
        "\\b0\\fs16\\par\r\n"
        "\\b %[Today]\\tab\\tab\\tab\\tab\\tab\\tab\\tab\\tab Data from DEMODATA "
        "database\\b0\\f1\\par\r\n"
        "}\r\n");
}

void SetupPrintDBGridX1(TPrintDBGridX& job) {
    job.Options = pghFitGridToPageWidth | pghColored | pghRowAutoStretch;
    job.Page = TPageParamsX{2, 2, 2, 2};
    job.Units = MM;
    job.PageHeader.LeftText.clear();
    job.PageHeader.CenterText = QStringList{"Page. &[Page]"};
    job.PageHeader.RightText.clear();
    job.PageHeader.Font = TFont("MS Sans Serif", -11, 0, clWindowText);
    job.PageHeader.LineType = pcltDoubleLine;
    // Replaces the whole footer with a default one, so the font and line type have to follow; set
    // before this line, they would be lost.
    job.PageFooter = TPageColontitulX{};
    job.PageFooter.Font = TFont("MS Sans Serif", -11);
    job.PageFooter.LineType = pcltNon;
    job.PrintFontName = "Arial";
    job.Title = QStringList{"Title"};
    job.BeforeGridText.LoadRtf(BeforeGridText_Data());
    job.AfterGridText.LoadRtf(AfterGridText_Data());
}
