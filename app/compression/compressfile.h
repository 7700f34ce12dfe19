#pragma once

#include <QString>

// Wrappers of the deflate stream written by compressFile.
enum CompressFormat {
    CompressZlib = 0, // window bits 15
    CompressGzip = 1, // window bits 31: gzip header and trailer
};

// Compresses inputPath into outputPath (replaced, never appended to) with
// deflate at the given level (clamped to -1..9, -1 being zlib's default) in
// the given wrapper, streaming in 8192-byte blocks so that memory does not
// grow with the file. Returns 0 when the whole input was compressed and
// written, -1 otherwise (input unreadable, output not openable or not fully
// written, compressor not set up); the input file is left as it was.
int compressFile(const QString &inputPath, const QString &outputPath, int level, int format);
