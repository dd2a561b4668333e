#pragma once

#include <QIcon>

// The tool bar's 16 x 16 images, drawn here rather than loaded, so the program
// needs no image files. The index is the image's place in the image list.
enum TToolImage { tiNew = 0, tiOpen = 1, tiSave = 2, tiProperties = 3, tiRun = 4, tiStop = 5 };

QIcon ToolImage(TToolImage image);

// The status bar's sign of a TLS connection: a closed padlock, 16 x 16.
QPixmap PadlockImage(int scale);
