/*
 * Loads a group of model description files into one Client and prepares it for generation.
 * loadClient reads each file and rejects duplicate file stems and class names. It then runs fixed
 * passes: check the shared options, index classes by schema name, copy shared field lists, check
 * references and validity rules, reorder classes and sets by nesting, and index again because
 * reordering moved the classes. find and setOf look classes up through that index. Any
 * DescriptionError empties the client and keeps only the message.
 */
#include "description.h"

#include <algorithm>
#include <functional>

#include "descriptionreader.h"

namespace ModelGen {

namespace {

// Orders nodes so that each follows the nodes it depends on, keeping the
// given order where the dependencies allow. On a cycle returns nothing and
// names the cycle ("a -> b -> a") in *cycle.
QList<int> dependencyOrder(int count, const std::function<QList<int>(int)> &dependencies,
                           const std::function<QString(int)> &name, QString *cycle)
{
    // A depth-first walk: Visiting marks nodes on the current path, so reaching one again means a
    // cycle; Done nodes are skipped.
    enum State { Unvisited, Visiting, Done };
    QVector<State> state(count, Unvisited);
    QList<int> order;
    QList<int> path;
    std::function<bool(int)> visit = [&](int node) {
        if (state[node] == Done)
            return true;
        if (state[node] == Visiting) {
            QStringList names;
            // The cycle text runs from the node's first place on the path back to itself: path [a,
            // b] revisiting a gives "a -> b -> a".
            for (int i = path.indexOf(node); i < path.size(); ++i)
                names << name(path[i]);
            names << name(node);
            *cycle = names.join(QStringLiteral(" -> "));
            return false;
        }
        state[node] = Visiting;
        path << node;
        for (int next : dependencies(node)) {
            if (!visit(next))
                return false;
        }
        path.removeLast();
        state[node] = Done;
        // Appended only after all its dependencies, so every node follows the nodes it depends on.
        order << node;
        return true;
    };
    // Starting from each index in turn keeps the given order wherever no dependency forces a
    // change.
    for (int i = 0; i < count; ++i) {
        if (!visit(i))
            return {};
    }
    return order;
}

void checkSameClient(const QList<ModelSet> &sets)
{
    // Never empty here, because loadClient rejects an empty file list before this runs.
    const ModelSet &first = sets.first();
    for (const ModelSet &set : sets) {
        const QList<std::pair<const char *, bool>> options = {
            {"namespace", set.nameSpace == first.nameSpace},
            {"prefix", set.prefix == first.prefix},
            {"base", set.base == first.base},
            {"base_header", set.baseHeader == first.baseHeader},
            {"conversions", set.conversions == first.conversions},
            {"conversions_header", set.conversionsHeader == first.conversionsHeader},
        };
        for (const auto &[option, same] : options) {
            if (!same)
                fail(place(set.file) + QStringLiteral("\"%1\" differs from %2; the files of one run describe one client")
                                           .arg(QLatin1String(option), first.file));
        }
    }
}

// Follows the fields_of chain to the model that has none and copies that model's fields. If A
// names B and B names C, A gets C's fields. Because each copy comes from a model with no
// fields_of, the order in which models are visited does not matter. This relies on the index built
// just before.
void resolveSharedFieldLists(Client &client)
{
    for (ModelSet &set : client.sets) {
        for (ModelClass &model : set.classes) {
            if (model.fieldsOf.isEmpty())
                continue;
            QStringList chain{model.name};
            const ModelClass *source = &model;
            while (!source->fieldsOf.isEmpty()) {
                const QString next = source->fieldsOf;
                source = client.find(next);
                if (!source)
                    fail(place(set.file, model.name) + QStringLiteral("\"fields_of\" names unknown model \"%1\"").arg(next));
                // chain holds every model already passed, so A -> B -> A fails instead of looping
                // forever.
                if (chain.contains(next))
                    fail(place(set.file, model.name) + QStringLiteral("\"fields_of\" runs in a cycle: %1 -> %2")
                                                           .arg(chain.join(QStringLiteral(" -> ")), next));
                chain << next;
            }
            model.fields = source->fields;
        }
    }
}

// Runs after shared field lists are copied, so borrowed fields are checked too.
void checkReferencesAndRules(const Client &client)
{
    for (const ModelSet &set : client.sets) {
        for (const ModelClass &model : set.classes) {
            bool anyRequired = false;
            for (const Field &field : model.fields) {
                const QString nested = field.nestedModel();
                if (!nested.isEmpty() && !client.find(nested))
                    fail(place(set.file, model.name, field.key) + QStringLiteral("unknown model \"%1\"").arg(nested));
                anyRequired = anyRequired || field.required;
            }
            if (model.validWhenNonEmpty.isEmpty())
                continue;
            // A model may use required fields or valid_when_non_empty, never both.
            if (anyRequired)
                fail(place(set.file, model.name)
                     + QStringLiteral("has required fields and \"valid_when_non_empty\"; a model has one validity rule"));
            for (const QString &key : model.validWhenNonEmpty) {
                const auto it = std::find_if(model.fields.begin(), model.fields.end(),
                                             [&](const Field &f) { return f.key == key; });
                // A missing key fails, and so does a key naming a non-text field such as an int32.
                if (it == model.fields.end() || it->type != FieldType::Text)
                    fail(place(set.file, model.name, key)
                         + QStringLiteral("\"valid_when_non_empty\" names no text field of this model"));
            }
        }
    }
}

// Orders the classes of each set and the sets, so that a header defines
// every class after those it nests and includes only earlier sets.
void orderByNesting(Client &client)
{
    for (ModelSet &set : client.sets) {
        QString cycle;
        // Dependencies are computed on this copy, whose positions match the index built before
        // reordering.
        const QList<ModelClass> classes = set.classes;
        const QList<int> order = dependencyOrder(
            classes.size(),
            [&](int i) {
                QList<int> deps;
                for (const Field &field : classes[i].fields) {
                    if (field.nestedModel().isEmpty())
                        continue;
                    // The lookup always succeeds, because checkReferencesAndRules has already
                    // rejected unknown nested models.
                    const Client::Location at = client.bySchemaName.value(field.nestedModel());
                    // Only models from the same file count here; models from other files are
                    // ordered by the set ordering below.
                    if (client.sets[at.set].file == set.file)
                        deps << at.index;
                }
                return deps;
            },
            [&](int i) { return classes[i].name; }, &cycle);
        if (order.isEmpty())
            fail(place(set.file) + QStringLiteral("models nest in a cycle: %1").arg(cycle));
        set.classes.clear();
        for (int i : order)
            set.classes << classes[i];
    }

    const QList<ModelSet> sets = client.sets;
    QString cycle;
    const QList<int> order = dependencyOrder(
        sets.size(),
        [&](int i) {
            QList<int> deps;
            // Class positions in the index are stale after the loop above, but includedStems
            // resolves through set positions, which have not moved yet.
            for (const QString &stem : client.includedStems(sets[i])) {
                for (int j = 0; j < sets.size(); ++j) {
                    if (sets[j].stem == stem)
                        deps << j;
                }
            }
            return deps;
        },
        [&](int i) { return sets[i].file; }, &cycle);
    if (order.isEmpty())
        fail(place(sets.first().file) + QStringLiteral("description files nest each other's models in a cycle: %1").arg(cycle));
    client.sets.clear();
    for (int i : order)
        client.sets << sets[i];
}

// Maps each schema name to its set and class position. Names are unique across files, so no entry
// is overwritten.
void indexClasses(Client &client)
{
    client.bySchemaName.clear();
    for (int s = 0; s < client.sets.size(); ++s) {
        const ModelSet &set = client.sets[s];
        for (int c = 0; c < set.classes.size(); ++c)
            client.bySchemaName.insert(set.classes[c].name, {s, c});
    }
}

} // namespace

// A list of text nests nothing and gives an empty name; a model or any other list gives "of".
QString Field::nestedModel() const
{
    if (type == FieldType::Model || (type == FieldType::List && !isListOfText()))
        return of;
    return QString();
}

bool ModelClass::hasOwnIsValid() const
{
    return !validWhenNonEmpty.isEmpty()
           || std::any_of(fields.begin(), fields.end(), [](const Field &f) { return f.required; });
}

// The pointer points into sets, so it stays valid only while sets and their class lists are not
// changed.
const ModelClass *Client::find(const QString &schemaName) const
{
    const auto it = bySchemaName.constFind(schemaName);
    if (it == bySchemaName.constEnd())
        return nullptr;
    return &sets[it->set].classes[it->index];
}

const ModelSet *Client::setOf(const QString &schemaName) const
{
    const auto it = bySchemaName.constFind(schemaName);
    return it == bySchemaName.constEnd() ? nullptr : &sets[it->set];
}

// Collects the stems of other sets whose models this set's fields nest, each once, in first-seen
// order.
QStringList Client::includedStems(const ModelSet &set) const
{
    QStringList stems;
    for (const ModelClass &model : set.classes) {
        for (const Field &field : model.fields) {
            const ModelSet *other = setOf(field.nestedModel());
            if (other && other->file != set.file && !stems.contains(other->stem))
                stems << other->stem;
        }
    }
    return stems;
}

LoadResult loadClient(const QStringList &files)
{
    LoadResult result;
    try {
        if (files.isEmpty())
            fail(QStringLiteral("no description files given"));
        QHash<QString, QString> fileByStem;
        QHash<QString, QString> fileByClass;
        for (const QString &path : files) {
            ModelSet set = readSet(path);
            // Two paths with the same stem would both write the same header, so the second one
            // fails.
            if (fileByStem.contains(set.stem))
                fail(place(path) + QStringLiteral("has the base name of %1; both would write %2.h").arg(fileByStem.value(set.stem), set.stem));
            fileByStem.insert(set.stem, path);
            for (const ModelClass &model : set.classes) {
                if (fileByClass.contains(model.name))
                    fail(place(path, model.name) + QStringLiteral("is also described in %1").arg(fileByClass.value(model.name)));
                fileByClass.insert(model.name, path);
            }
            result.client.sets << set;
        }
        // The passes depend on each other's results: resolving fields needs the index, the checks
        // need the resolved fields, and reordering needs both.
        checkSameClient(result.client.sets);
        indexClasses(result.client);
        resolveSharedFieldLists(result.client);
        checkReferencesAndRules(result.client);
        orderByNesting(result.client);
        indexClasses(result.client);
    } catch (const DescriptionError &error) {
        // The client is reset so a failure never hands back a partly checked client.
        result.client = Client();
        result.error = error.message;
    }
    return result;
}

// For example, DateTime gives "date-time"; a value outside the enumerators gives an empty text.
QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Text: return QStringLiteral("text");
    case FieldType::Int32: return QStringLiteral("int32");
    case FieldType::Int64: return QStringLiteral("int64");
    case FieldType::Double: return QStringLiteral("double");
    case FieldType::Float: return QStringLiteral("float");
    case FieldType::Bool: return QStringLiteral("bool");
    case FieldType::DateTime: return QStringLiteral("date-time");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Model: return QStringLiteral("model");
    case FieldType::List: return QStringLiteral("list");
    }
    return QString();
}

} // namespace ModelGen
