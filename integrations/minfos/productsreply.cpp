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

#define LEAF(Type, Name) {QLatin1String(#Name), &leaf<&Type::set##Name>}
#define NESTED(Type, Name, getter) {QLatin1String(#Name), &nested<&Type::getter, &Type::set##Name>}

} // namespace

void readElement(Reader &reader, Reference &reference)
{
    static const Child<Reference> children[] = {LEAF(Reference, ConceptCode), LEAF(Reference, PreferredTerm),
                                                 LEAF(Reference, ReferenceSet)};
    readChildren(reader, reference, children);
}

void readElement(Reader &reader, Label &label)
{
    static const Child<Label> children[] = {LEAF(Label, Code), LEAF(Label, Text)};
    readChildren(reader, label, children);
}

void readElement(Reader &reader, Form &form)
{
    static const Child<Form> children[] = {LEAF(Form, FormDescription), LEAF(Form, FormPlural),
                                           LEAF(Form, FormShortName), LEAF(Form, FormSingular), LEAF(Form, FormVerb)};
    readChildren(reader, form, children);
}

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

void readElement(Reader &reader, Strings &strings)
{
    readList<&Strings::string, &Strings::setString>(reader, strings, QLatin1String("string"));
}

void readElement(Reader &reader, P &product)
{
    static const Child<P> children[] = {
        NESTED(P, AMTReferences, aMTReferences),
        NESTED(P, AlternateBarcodes, alternateBarcodes),
        LEAF(P, AustralianDrugNumber),
        LEAF(P, AvailableSOH),
        NESTED(P, CautionaryAdvisoryLabels, cautionaryAdvisoryLabels),
        LEAF(P, Code),
        LEAF(P, CommittedSOH),
        LEAF(P, DrugManufacturerCode),
        LEAF(P, DrugSchedule),
        NESTED(P, FormAttributes, formAttributes),
        LEAF(P, FormCode),
        LEAF(P, GenericCode),
        LEAF(P, GenericName),
        LEAF(P, IsExtemp),
        LEAF(P, IsStocked),
        LEAF(P, LastCountDate),
        LEAF(P, Mnpn),
        LEAF(P, Name),
        LEAF(P, PrimaryBarcode),
        LEAF(P, QuantityPerPackage),
        LEAF(P, RetailPrice),
        LEAF(P, StockOnHand),
        LEAF(P, Strength),
        LEAF(P, UnitPrice),
    };
    readChildren(reader, product, children);
}

void readElement(Reader &reader, Products &products)
{
    readList<&Products::product, &Products::setProduct>(reader, products, QLatin1String("Product"));
}

void readElement(Reader &reader, Product::TNS__GetProductsResponse &response)
{
    using R = Product::TNS__GetProductsResponse;
    static const Child<R> children[] = {NESTED(R, GetProductsResult, getProductsResult)};
    readChildren(reader, response, children);
}

void readElement(Reader &reader, Product::TNS__GetProductsByMnpnsResponse &response)
{
    using R = Product::TNS__GetProductsByMnpnsResponse;
    static const Child<R> children[] = {NESTED(R, GetProductsByMnpnsResult, getProductsByMnpnsResult)};
    readChildren(reader, response, children);
}

#undef LEAF
#undef NESTED

} // namespace SoapStream

template struct SoapStreamReader<Product::TNS__GetProductsResponse>;
template struct SoapStreamReader<Product::TNS__GetProductsByMnpnsResponse>;

} // namespace Minfos
