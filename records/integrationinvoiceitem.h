/*
 * Declares the received-invoice record and its product line. The constructor takes every value at
 * once, the getters hand back copies, and no setter exists, so a record keeps the values it was
 * built with for its whole life.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

// One product line of a received invoice; copied whole with the list.
struct IntegrationInvoiceLine
{
    QString ProductTPP;
    QString IncomingProductName;
    QString MatchName;
    // These defaults apply only when a line is built without values; Quantity is a double, so
    // fractional amounts pass through unrounded.
    double Quantity = 0.0;
    bool S8 = false;

    // Compares all five members in declaration order, so two lines are equal only if every text
    // and the flag match and Quantity is exactly equal. Comparing two
    // QList<IntegrationInvoiceLine> uses this for each line.
    friend bool operator==(const IntegrationInvoiceLine &, const IntegrationInvoiceLine &) = default;
};

// One received purchase invoice as a partner system reports it. Whoever
// holds the list that carries a record owns it; it is read-only once built.
class IntegrationInvoiceItem : public QObject
{
    Q_OBJECT

public:
    // Sixteen positional arguments, most of them QString, so passing two in the wrong order still
    // compiles. Note that supplierState comes before supplierCity and supplierPostCode here.
    IntegrationInvoiceItem(const QString &supplierOrganisationName,
                           const QString &supplierWorkPhone,
                           const QString &supplierMobilePhone,
                           const QString &supplierEmail,
                           const QString &supplierContactName,
                           const QString &supplierState,
                           const QString &supplierCity,
                           const QString &supplierPostCode,
                           const QString &supplierAddress,
                           const QString &supplierPremise,
                           int transferType,
                           const QString &notes,
                           const QString &invoiceNumber,
                           const QDateTime &dateReceived,
                           const QList<IntegrationInvoiceLine> &productLines,
                           const QString &invoiceSourceID);

    QString supplierOrganisationName() const { return m_supplierOrganisationName; }
    QString supplierWorkPhone() const { return m_supplierWorkPhone; }
    QString supplierMobilePhone() const { return m_supplierMobilePhone; }
    QString supplierEmail() const { return m_supplierEmail; }
    QString supplierContactName() const { return m_supplierContactName; }
    QString supplierState() const { return m_supplierState; }
    QString supplierCity() const { return m_supplierCity; }
    QString supplierPostCode() const { return m_supplierPostCode; }
    QString supplierAddress() const { return m_supplierAddress; }
    QString supplierPremise() const { return m_supplierPremise; }
    int transferType() const { return m_transferType; }
    QString notes() const { return m_notes; }
    QString invoiceNumber() const { return m_invoiceNumber; }
    QDateTime dateReceived() const { return m_dateReceived; }
    // Returns the whole list by value; Qt's implicit sharing keeps the copy cheap until one side
    // changes, and changing the returned list never alters the record.
    QList<IntegrationInvoiceLine> productLines() const { return m_productLines; }
    QString invoiceSourceID() const { return m_invoiceSourceID; }

private:
    QString m_supplierOrganisationName;
    QString m_supplierWorkPhone;
    QString m_supplierMobilePhone;
    QString m_supplierEmail;
    QString m_supplierContactName;
    QString m_supplierState;
    QString m_supplierCity;
    QString m_supplierPostCode;
    QString m_supplierAddress;
    QString m_supplierPremise;
    int m_transferType = 0;
    QString m_notes;
    QString m_invoiceNumber;
    QDateTime m_dateReceived;
    QList<IntegrationInvoiceLine> m_productLines;
    QString m_invoiceSourceID;
};
