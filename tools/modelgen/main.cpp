// modelgen: writes the C++ data models of one REST client from its JSON
// description files (see README.md). Run by CMake at build time.
#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

#include "apidescription.h"
#include "apiwriter.h"
#include "description.h"
#include "modelwriter.h"
#include "outputfiles.h"
#include "tablewriter.h"

namespace {

// BadDescription covers a failing operations file as well as failing model descriptions.
enum ExitCode { Success = 0, BadDescription = 1, BadUsage = 2, WriteFailed = 3 };

void printError(const QString &text)
{
    std::fprintf(stderr, "modelgen: %s\n", qPrintable(text));
}

// Printed whole on any failure of parse.
const char usage[] =
    "usage: modelgen models --out <dir> <description.json>...\n"
    "       modelgen table --out <dir> --name <name> <description.json>...\n"
    "       modelgen api --out <dir> --operations <operations.json> <description.json>...\n"
    "  models  writes <stem>.h and <stem>.cpp for each description file\n"
    "  table   writes <name>.h and <name>.cpp (lower case), the test table of every\n"
    "          class, in the namespace <client namespace>::<name>\n"
    "  api     writes <class>.h and <class>.cpp (lower case) for each API class of the\n"
    "          operations file; the descriptions are the client's models it names\n";

// Filled by parse; name is used only by the table command and operations only by the api command.
struct Arguments
{
    QString command;
    QString out;
    QString name;
    QString operations;
    QStringList files;
};

// args[0] is the program and args[1] the command. Each option takes the next argument and a
// repeated option keeps its last value; an option at the end with no value, or an unknown "--"
// option, fails, and every other argument is a description file.
bool parse(const QStringList &args, Arguments *parsed)
{
    if (args.size() < 2)
        return false;
    parsed->command = args.at(1);
    for (int i = 2; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--out") && i + 1 < args.size())
            parsed->out = args.at(++i);
        else if (arg == QLatin1String("--name") && i + 1 < args.size())
            parsed->name = args.at(++i);
        else if (arg == QLatin1String("--operations") && i + 1 < args.size())
            parsed->operations = args.at(++i);
        else if (arg.startsWith(QLatin1String("--")))
            return false;
        else
            parsed->files << arg;
    }
    // Each command accepts only its own options: "models --name t" fails because name is set, and
    // "api" fails without --operations. Every command also needs --out and at least one file.
    const bool plain = parsed->operations.isEmpty();
    const bool models = parsed->command == QLatin1String("models") && parsed->name.isEmpty() && plain;
    const bool table = parsed->command == QLatin1String("table") && !parsed->name.isEmpty() && plain;
    const bool api = parsed->command == QLatin1String("api") && parsed->name.isEmpty() && !plain;
    return (models || table || api) && !parsed->out.isEmpty() && !parsed->files.isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Arguments args;
    if (!parse(app.arguments(), &args)) {
        std::fputs(usage, stderr);
        return BadUsage;
    }

    // Every command loads all description files first; api and table both work from the loaded
    // client.
    const ModelGen::LoadResult loaded = ModelGen::loadClient(args.files);
    if (!loaded.ok()) {
        printError(loaded.error);
        return BadDescription;
    }

    // Everything is generated before anything is written.
    const QDir out(args.out);
    // Collecting the outputs first means a failing operations file stops the run before any file
    // is written.
    QList<ModelGen::OutputFile> files;
    if (args.command == QLatin1String("models")) {
        for (const ModelGen::ModelSet &set : loaded.client.sets) {
            files << ModelGen::OutputFile{out.filePath(set.stem + QStringLiteral(".h")),
                                          ModelGen::modelHeader(set, loaded.client)};
            files << ModelGen::OutputFile{out.filePath(set.stem + QStringLiteral(".cpp")),
                                          ModelGen::modelSource(set, loaded.client)};
        }
    } else if (args.command == QLatin1String("api")) {
        // The operations file is read against the loaded client, and its errors share the exit
        // code of description errors.
        const ModelGen::ApiLoadResult api = ModelGen::loadApi(args.operations, loaded.client);
        if (!api.ok()) {
            printError(api.error);
            return BadDescription;
        }
        for (const ModelGen::ApiClass &apiClass : api.api.classes) {
            const QString stem = ModelGen::apiStem(apiClass);
            files << ModelGen::OutputFile{out.filePath(stem + QStringLiteral(".h")),
                                          ModelGen::apiHeader(apiClass, api.api, loaded.client)};
            files << ModelGen::OutputFile{out.filePath(stem + QStringLiteral(".cpp")),
                                          ModelGen::apiSource(apiClass, api.api)};
        }
    } else {
        // Only the file stem is lower-cased; the table writers get the name as given, so "--name
        // TestTable" writes testtable.h.
        const QString stem = args.name.toLower();
        files << ModelGen::OutputFile{out.filePath(stem + QStringLiteral(".h")),
                                      ModelGen::tableHeader(loaded.client, args.name)};
        files << ModelGen::OutputFile{out.filePath(stem + QStringLiteral(".cpp")),
                                      ModelGen::tableSource(loaded.client, args.name)};
    }
    // Stops at the first file that cannot be written, so files earlier in the list may already be
    // on disk.
    const QString error = ModelGen::writeChangedFiles(files);
    if (!error.isEmpty()) {
        printError(error);
        return WriteFailed;
    }
    return Success;
}
