/*
 * Describes, for each key, the Product service request, its method and result element names, its
 * completion signal and how to read the products back, so one template can drive either kind.
 */
#pragma once

#include "soap/minfossoap.h"

#include <QList>

// The two ways of asking the Product service for products, by product code
// or by MNPN, as the provider's loads and the storage's fetches send them:
// only the code list is set.
namespace Minfos::ProductRequests {

struct ByCode
{
    using Request = Product::TNS__GetProducts;
    using Response = Product::TNS__GetProductsResponse;
    static constexpr const char *method = "getProducts";
    static constexpr const char *resultElement = "GetProductsResult";
    // The service's completion signal for this method, as a pointer to member.
    static constexpr auto done = &Product::ProductService::getProductsDone;

    // The list goes into an ArrayOfint inside the request object, which is itself wrapped in the
    // call's parameters; ProductStorage sends a one-element list.
    static Request request(const QList<int> &codes)
    {
        Product::Q1__GetProductsRequest request;
        Product::ArrayOfint array;
        array.setInt(codes);
        request.setProductCodes(array);
        Request parameters;
        parameters.setRequest(request);
        return parameters;
    }
    // Tells a reply that lacks the result element apart from one whose product list is empty.
    static bool hasResult(const Response &response) { return response.hasValueForGetProductsResult(); }
    static QList<Product::Q1__Product> productsOf(const Response &response)
    {
        return response.getProductsResult().product();
    }
};

// Has the same members as ByCode, so code written against one fits the other.
struct ByMnpn
{
    using Request = Product::TNS__GetProductsByMnpns;
    using Response = Product::TNS__GetProductsByMnpnsResponse;
    static constexpr const char *method = "getProductsByMnpns";
    static constexpr const char *resultElement = "GetProductsByMnpnsResult";
    static constexpr auto done = &Product::ProductService::getProductsByMnpnsDone;

    static Request request(const QList<int> &mnpns)
    {
        Product::Q1__GetProductsByMnpnsRequest request;
        Product::ArrayOfint array;
        array.setInt(mnpns);
        request.setMnpns(array);
        Request parameters;
        parameters.setRequest(request);
        return parameters;
    }
    static bool hasResult(const Response &response) { return response.hasValueForGetProductsByMnpnsResult(); }
    static QList<Product::Q1__Product> productsOf(const Response &response)
    {
        return response.getProductsByMnpnsResult().product();
    }
};

} // namespace Minfos::ProductRequests
