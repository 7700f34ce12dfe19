#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace OpenApi {

// Where a request's vars travel.
enum HttpRequestVarLayout { NOT_SET = 0, ADDRESS = 1, URL_ENCODED = 2, MULTIPART = 3 };

// A file to upload as a multipart part, or a reply attachment saved to disk.
// Runtime only makes each client's record a type of its own.
template <class Runtime>
class HttpRequestInputFileElementT
{
public:
    QString variable_name;      // form field name
    QString local_filename;     // path on disk
    QString request_filename;   // name announced to the server
    QString mime_type;

    // Takes the four texts and writes bytes to a new file at local_filename
    // (user-only), never over or through one that exists. False (with a
    // debug line) when the file cannot be made or written whole.
    bool saveToFile(const QString &variableName, const QString &localFilename,
                    const QString &requestFilename, const QString &mimeType, const QByteArray &bytes);
};

// One request as an API operation describes it. execute() changes it:
// var_layout is resolved, the query is appended to url_str in the ADDRESS
// layout and an empty request_filename of an uploaded file is filled in.
template <class Runtime>
class HttpRequestInputT
{
public:
    HttpRequestInputT() = default;
    HttpRequestInputT(QString v_url_str, QString v_http_method)
        : url_str(std::move(v_url_str))
        , http_method(std::move(v_http_method))
    {
    }

    QString url_str;
    QString http_method = QStringLiteral("GET");
    HttpRequestVarLayout var_layout = NOT_SET;
    QMap<QString, QString> vars;        // visited in key order
    QMap<QString, QString> headers;     // visited in key order
    QList<HttpRequestInputFileElementT<Runtime>> files;
    QByteArray request_body;            // when not empty, the body sent
    // When not empty (and request_body is), a file sent as the body as it is
    // on disk, read as the request goes out: a large upload is never held
    // in memory whole.
    QString request_body_file;
};

// Shared by both clients' file elements.
bool writeWholeFile(const QString &path, const QByteArray &bytes);

template <class Runtime>
bool HttpRequestInputFileElementT<Runtime>::saveToFile(const QString &variableName, const QString &localFilename,
                                                        const QString &requestFilename, const QString &mimeType,
                                                        const QByteArray &bytes)
{
    variable_name = variableName;
    local_filename = localFilename;
    request_filename = requestFilename;
    mime_type = mimeType;
    return writeWholeFile(local_filename, bytes);
}

} // namespace OpenApi
