#pragma once
// The editor as a picture: the instance's editor object opened on an offscreen view, its first
// frame (the whole editor) taken, and written as a PNG file.
#include <cstdint>
#include <string>
#include <vector>

#include "host/ModuleHost.h"

namespace ovelle
{

struct EditorPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows of width pixels
};

// Creates the editor object through the effect's editor factory, binds it to the instance,
// opens its view on an offscreen buffer of the view's size, waits for the first frame and
// removes the view again. False with a one-line reason.
bool CaptureEditor(const AAX_CRecordingEffect& effect, Instance& instance, EditorPicture* picture, std::string* error);

// Writes the picture as a PNG file by the rules every output of the command follows (a replaced
// file only once complete, a device or FIFO written, a symlink followed, a read-only file refused).
bool WritePng(const EditorPicture& picture, const std::string& path, std::string* error);

} // namespace ovelle
