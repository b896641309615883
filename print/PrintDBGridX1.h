#pragma once
// The main window's print job as the program uses it: its settings and the
// two rich-text templates, kept as the RTF texts the form stores.
#include <QByteArray>

class TPrintDBGridX;

// The templates' RTF.
QByteArray BeforeGridText_Data();
QByteArray AfterGridText_Data();

// Applies the form's settings of PrintDBGridX1 to a job.
void SetupPrintDBGridX1(TPrintDBGridX& job);
