#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QTest>

// The checks every generated model class passes, whichever client's class
// table (modelgen's `table`) it comes from: Class is the table's class entry
// (create, copy, metaTypeId, fields with their flag readers). A check that
// fails reports through QTest and returns; callers need do nothing more.
namespace ModelTableChecks {

// A fresh model: no field set or valid, nothing written, valid as given.
template <class Class>
void defaultState(const Class &model, bool valid)
{
    const auto object = model.create();
    QVERIFY(!object->isSet());
    QCOMPARE(object->asJsonObject(), QJsonObject());
    QCOMPARE(object->isValid(), valid);
    for (const auto &field : model.fields)
        QVERIFY2(!field.isSet(*object) && !field.isValid(*object), qPrintable(field.key));
}

// Every field read from input (which holds every key) is set and valid,
// and the model writes back exactly what it read, also through its text
// forms and through a copy.
template <class Class>
void roundTrip(const Class &model, const QJsonObject &input)
{
    QCOMPARE(input.size(), model.fields.size());
    const auto object = model.create();
    object->fromJsonObject(input);
    for (const auto &field : model.fields)
        QVERIFY2(field.isSet(*object) && field.isValid(*object), qPrintable(field.key));
    QVERIFY(object->isValid());
    QVERIFY(object->isSet());
    QCOMPARE(object->asJsonObject(), input);

    const auto fromText = model.create();
    fromText->fromJson(QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact)));
    QCOMPARE(QJsonDocument::fromJson(fromText->asJson().toUtf8()).object(), input);
    QVERIFY(fromText->asJson().startsWith(QLatin1String("{\n    \"")));

    const auto copy = model.copy(*object);
    QCOMPARE(copy->asJsonObject(), input);
    for (const auto &field : model.fields)
        QVERIFY2(field.isSet(*copy) && field.isValid(*copy), qPrintable(field.key));
}

// Every field given the value wrongValue(field) (a JSON type its type
// refuses): both flags false and nothing written. The model's verdict is
// then valid.
template <class Class, class WrongValue>
void refusedTypes(const Class &model, WrongValue wrongValue, bool valid)
{
    QJsonObject input;
    for (const auto &field : model.fields)
        input.insert(field.key, wrongValue(field));
    const auto object = model.create();
    object->fromJsonObject(input);
    for (const auto &field : model.fields)
        QVERIFY2(!field.isSet(*object) && !field.isValid(*object), qPrintable(field.key));
    QVERIFY(!object->isSet());
    QCOMPARE(object->asJsonObject(), QJsonObject());
    QCOMPARE(object->isValid(), valid);
}

// The declared meta-type is named qualifiedName, and its construct function
// copies a model with its values or makes an empty one.
template <class Class, class Base>
void metaType(const Class &model, const QString &qualifiedName, const QJsonObject &full)
{
    const int id = model.metaTypeId();
    QCOMPARE(QString::fromLatin1(QMetaType::typeName(id)), qualifiedName);
    const auto object = model.create();
    object->fromJsonObject(full);
    void *copy = QMetaType::create(id, object.get());
    QCOMPARE(static_cast<Base *>(copy)->asJsonObject(), full);
    QMetaType::destroy(id, copy);
    void *fresh = QMetaType::create(id);
    QVERIFY(!static_cast<Base *>(fresh)->isSet());
    QMetaType::destroy(id, fresh);
}

} // namespace ModelTableChecks
