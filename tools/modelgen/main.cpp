// modelgen: writes the C++ data models of one REST client from its JSON
// description files (see README.md). Run by CMake at build time.
#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

#include "description.h"
#include "modelwriter.h"
#include "outputfiles.h"
#include "tablewriter.h"

namespace {

enum ExitCode { Success = 0, BadDescription = 1, BadUsage = 2, WriteFailed = 3 };

void printError(const QString &text)
{
    std::fprintf(stderr, "modelgen: %s\n", qPrintable(text));
}

const char usage[] =
    "usage: modelgen models --out <dir> <description.json>...\n"
    "       modelgen table --out <dir> --name <name> <description.json>...\n"
    "  models  writes <stem>.h and <stem>.cpp for each description file\n"
    "  table   writes <name>.h and <name>.cpp (lower case), the test table of every\n"
    "          class, in the namespace <client namespace>::<name>\n";

struct Arguments
{
    QString command;
    QString out;
    QString name;
    QStringList files;
};

bool parse(const QStringList &args, Arguments *parsed)
{
    if (args.size() < 2)
        return false;
    parsed->command = args.at(1);
    for (int i = 2; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if ((arg == QLatin1String("--out") || arg == QLatin1String("--name")) && i + 1 < args.size())
            (arg == QLatin1String("--out") ? parsed->out : parsed->name) = args.at(++i);
        else if (arg.startsWith(QLatin1String("--")))
            return false;
        else
            parsed->files << arg;
    }
    const bool models = parsed->command == QLatin1String("models") && parsed->name.isEmpty();
    const bool table = parsed->command == QLatin1String("table") && !parsed->name.isEmpty();
    return (models || table) && !parsed->out.isEmpty() && !parsed->files.isEmpty();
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

    const ModelGen::LoadResult loaded = ModelGen::loadClient(args.files);
    if (!loaded.ok()) {
        printError(loaded.error);
        return BadDescription;
    }

    // Everything is generated before anything is written.
    const QDir out(args.out);
    QList<ModelGen::OutputFile> files;
    if (args.command == QLatin1String("models")) {
        for (const ModelGen::ModelSet &set : loaded.client.sets) {
            files << ModelGen::OutputFile{out.filePath(set.stem + QStringLiteral(".h")),
                                          ModelGen::modelHeader(set, loaded.client)};
            files << ModelGen::OutputFile{out.filePath(set.stem + QStringLiteral(".cpp")),
                                          ModelGen::modelSource(set, loaded.client)};
        }
    } else {
        const QString stem = args.name.toLower();
        files << ModelGen::OutputFile{out.filePath(stem + QStringLiteral(".h")),
                                      ModelGen::tableHeader(loaded.client, args.name)};
        files << ModelGen::OutputFile{out.filePath(stem + QStringLiteral(".cpp")),
                                      ModelGen::tableSource(loaded.client, args.name)};
    }
    const QString error = ModelGen::writeChangedFiles(files);
    if (!error.isEmpty()) {
        printError(error);
        return WriteFailed;
    }
    return Success;
}
