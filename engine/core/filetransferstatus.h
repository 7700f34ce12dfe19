#pragma once

#include <QObject>

// The stage of one analytics upload, as the handler reports it to the window.
namespace FileTransferStatus {
Q_NAMESPACE

enum Status {
    None = 0,
    ExtractionProcessing = 1,
    ExtractionError = 2,
    ExtractionComplete = 3,
    UploadProcessing = 4,
    UploadError = 5,
    UploadComplete = 6,
};
Q_ENUM_NS(Status)

} // namespace FileTransferStatus
