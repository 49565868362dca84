#pragma once
// The two-page A4 PDF report of a count, drawn with libharu on the report
// backgrounds of the picture bundle.
#include "SaveJob.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

namespace saving {

// Shows one error box (title, text) to the user and returns when it is closed.
using ErrorBox = std::function<void(const QString& title, const QString& text)>;

// Writes the report of `job` to `path`. The sample name shown is the file name
// without ".pdf". A document that cannot be created shows "Cannot create pdf";
// the first libharu error shows the writing-error box (later ones of the same
// document no box). True only when no error occurred and the file was saved.
bool writePdfReport(const QString& path, const SaveJob& job, const ErrorBox& errorBox);

// The sample name's lines on page 1: up to 33 characters, then the rest.
QStringList sampleNameLines(const QString& name);
// Mean of the green channel over all pixels, truncated.
int averageGreen(const unsigned char* rgb, size_t pixels);
// The 524x380 centre of the tagged frame at native resolution with the red
// navigator (the frame, and the crop's place in it) in its top-left corner.
QImage centreCrop(const unsigned char* tagged);

}  // namespace saving
