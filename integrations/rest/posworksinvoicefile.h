#pragma once

#include "records/integrationinvoiceitem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

class FredLookups;

// One purchase-invoice file as POS Works writes it: an XML document read
// as a stream of elements by name (OrderDate and OrderNumber before the
// Supplier and its lines, the Supplier's Name, Address, Phone and
// EmailAddress, then LineItems of DrugId, DrugName and Quantity).
namespace PosWorksInvoiceFile {

struct Line
{
    QString barcode;
    QString name;
    QString quantity;
};

struct Invoice
{
    QString orderDate;
    QString orderNumber;
    QString supplierName;
    QString supplierPhone;
    QString supplierEmail;
    QStringList addressParts; // split at ",", empty parts dropped, not trimmed
    QVector<Line> lines;
};

// Parses the file's bytes (its own declared encoding). False, with the
// reader's error text, for a document that is not well-formed, truncated
// or empty, holds an element where text is expected, or expands entities
// past the reader's limit; what was read before the error is not to be
// used.
bool parse(const QByteArray &bytes, Invoice *invoice, QString *error);

// The product line of one parsed line, through Fred Dispense's lookups in
// the order pack size, TPP, schedule. ok false when one of Fred's tables
// could not be read (the line is then not to be used).
IntegrationInvoiceLine productLine(const Line &line, FredLookups &fred, bool *ok);

// The record of one parsed invoice, owned by the caller. Its texts are never
// null: what the file does not give, and the fields the file has no place
// for, are empty texts.
IntegrationInvoiceItem *invoiceItem(const Invoice &invoice, const QList<IntegrationInvoiceLine> &lines);

} // namespace PosWorksInvoiceFile
