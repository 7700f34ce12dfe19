/*
 * Builds an IntegrationInvoiceItem by copying each supplier, invoice and product-line argument
 * into its own field. The class's getters later return those values unchanged, and nothing else in
 * the record writes them.
 */
#include "records/integrationinvoiceitem.h"

// The object gets no QObject parent, so it is freed only when whoever holds its list deletes it.
// No argument is checked or normalised: an empty text, an invalid dateReceived or an empty
// productLines list is stored as given. Unlike IntegrationItem, these records are not counted.
IntegrationInvoiceItem::IntegrationInvoiceItem(const QString &supplierOrganisationName,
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
                                               const QString &invoiceSourceID)
    : QObject(nullptr)
    , m_supplierOrganisationName(supplierOrganisationName)
    , m_supplierWorkPhone(supplierWorkPhone)
    , m_supplierMobilePhone(supplierMobilePhone)
    , m_supplierEmail(supplierEmail)
    , m_supplierContactName(supplierContactName)
    , m_supplierState(supplierState)
    , m_supplierCity(supplierCity)
    , m_supplierPostCode(supplierPostCode)
    , m_supplierAddress(supplierAddress)
    , m_supplierPremise(supplierPremise)
    , m_transferType(transferType)
    , m_notes(notes)
    , m_invoiceNumber(invoiceNumber)
    , m_dateReceived(dateReceived)
    , m_productLines(productLines)
    , m_invoiceSourceID(invoiceSourceID)
{
}
