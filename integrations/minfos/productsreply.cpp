// The GetProducts and GetProductsByMnpns replies, read element by element
// (soapstream.h).
#include "soapstream.h"

namespace Minfos {
namespace SoapStream {
namespace {

using P = Product::Q1__Product;
using Reference = Product::Q1__AMTReference;
using References = Product::Q1__ArrayOfAMTReference;
using Label = Product::Q1__CautionaryAdvisoryLabel;
using Labels = Product::Q1__ArrayOfCautionaryAdvisoryLabel;
using Form = Product::Q1__FormAttributes;
using Strings = Product::SER__ArrayOfstring;
using Products = Product::Q1__ArrayOfProduct;

} // namespace

// Each overload pairs a SOAP type with a table of its child elements; as function-local statics,
// the tables are built once, on first use, and then shared by every read.
void readElement(Reader &reader, Reference &reference)
{
    static const Child<Reference> children[] = {SOAP_LEAF(Reference, ConceptCode), SOAP_LEAF(Reference, PreferredTerm),
                                                 SOAP_LEAF(Reference, ReferenceSet)};
    readChildren(reader, reference, children);
}

void readElement(Reader &reader, Label &label)
{
    static const Child<Label> children[] = {SOAP_LEAF(Label, Code), SOAP_LEAF(Label, Text)};
    readChildren(reader, label, children);
}

void readElement(Reader &reader, Form &form)
{
    static const Child<Form> children[] = {SOAP_LEAF(Form, FormDescription), SOAP_LEAF(Form, FormPlural),
                                           SOAP_LEAF(Form, FormShortName),   SOAP_LEAF(Form, FormSingular),
                                           SOAP_LEAF(Form, FormVerb)};
    readChildren(reader, form, children);
}

// List types go through readList, given the list's getter and setter and the name of the repeated
// element, here AMTReference.
void readElement(Reader &reader, References &references)
{
    readList<&References::aMTReference, &References::setAMTReference>(reader, references,
                                                                      QLatin1String("AMTReference"));
}

void readElement(Reader &reader, Labels &labels)
{
    readList<&Labels::cautionaryAdvisoryLabel, &Labels::setCautionaryAdvisoryLabel>(
        reader, labels, QLatin1String("CautionaryAdvisoryLabel"));
}

// The string list reads elements named string through the same list path.
void readElement(Reader &reader, Strings &strings)
{
    readList<&Strings::string, &Strings::setString>(reader, strings, QLatin1String("string"));
}

// Leaves hold single values; the four SOAP_NESTED entries are the parts with a structure of their
// own: AMT references, alternate barcodes, cautionary advisory labels and form attributes.
void readElement(Reader &reader, P &product)
{
    static const Child<P> children[] = {
        SOAP_NESTED(P, AMTReferences, aMTReferences),
        SOAP_NESTED(P, AlternateBarcodes, alternateBarcodes),
        SOAP_LEAF(P, AustralianDrugNumber),
        SOAP_LEAF(P, AvailableSOH),
        SOAP_NESTED(P, CautionaryAdvisoryLabels, cautionaryAdvisoryLabels),
        SOAP_LEAF(P, Code),
        SOAP_LEAF(P, CommittedSOH),
        SOAP_LEAF(P, DrugManufacturerCode),
        SOAP_LEAF(P, DrugSchedule),
        SOAP_NESTED(P, FormAttributes, formAttributes),
        SOAP_LEAF(P, FormCode),
        SOAP_LEAF(P, GenericCode),
        SOAP_LEAF(P, GenericName),
        SOAP_LEAF(P, IsExtemp),
        SOAP_LEAF(P, IsStocked),
        SOAP_LEAF(P, LastCountDate),
        SOAP_LEAF(P, Mnpn),
        SOAP_LEAF(P, Name),
        SOAP_LEAF(P, PrimaryBarcode),
        SOAP_LEAF(P, QuantityPerPackage),
        SOAP_LEAF(P, RetailPrice),
        SOAP_LEAF(P, StockOnHand),
        SOAP_LEAF(P, Strength),
        SOAP_LEAF(P, UnitPrice),
    };
    readChildren(reader, product, children);
}

// The result holds the repeated Product elements; this is the level ProductRequests::productsOf
// reads back through product().
void readElement(Reader &reader, Products &products)
{
    readList<&Products::product, &Products::setProduct>(reader, products, QLatin1String("Product"));
}

// The two responses differ only in the name of their one result element, and each table has that
// single nested entry, which ProductRequests' hasResult later checks.
void readElement(Reader &reader, Product::TNS__GetProductsResponse &response)
{
    using R = Product::TNS__GetProductsResponse;
    static const Child<R> children[] = {SOAP_NESTED(R, GetProductsResult, getProductsResult)};
    readChildren(reader, response, children);
}

void readElement(Reader &reader, Product::TNS__GetProductsByMnpnsResponse &response)
{
    using R = Product::TNS__GetProductsByMnpnsResponse;
    static const Child<R> children[] = {SOAP_NESTED(R, GetProductsByMnpnsResult, getProductsByMnpnsResult)};
    readChildren(reader, response, children);
}

} // namespace SoapStream

// These explicit instantiations emit the reader for both responses in this file, next to the
// readElement overloads it uses, so other files can call it without seeing those overloads.
template struct SoapStreamReader<Product::TNS__GetProductsResponse>;
template struct SoapStreamReader<Product::TNS__GetProductsByMnpnsResponse>;

} // namespace Minfos
