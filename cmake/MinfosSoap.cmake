# C++ for the Minfos SOAP services, generated at build time by kdwsdl2cpp
# from the WSDL files in integrations/minfos/soap/<Service>/. The client
# (integrations/minfos) and the loopback stand-in (tests/support/minfos)
# are generated from the same files.

find_package(KDSoap REQUIRED)

set(TAVRIN_MINFOS_SOAP_DIR ${CMAKE_SOURCE_DIR}/integrations/minfos/soap)

# The namespace URIs come from the header the code shares, so the class
# prefixes always follow the URIs the code and the stand-in speak.
file(STRINGS ${TAVRIN_MINFOS_SOAP_DIR}/minfossoapnamespaces.h _minfos_ns_lines
     REGEX "inline constexpr char [a-z]+Namespace\\[\\] = \"[^\"]+\";")
foreach(_line IN LISTS _minfos_ns_lines)
    string(REGEX REPLACE ".*char ([a-z]+)Namespace.*" "\\1" _role "${_line}")
    string(REGEX REPLACE ".*= \"([^\"]+)\".*" "\\1" _uri "${_line}")
    set(TAVRIN_MINFOS_NS_${_role} "${_uri}")
endforeach()
foreach(_role services script pharmacist prescriber product customer legacy enums arrays)
    if(NOT TAVRIN_MINFOS_NS_${_role})
        message(FATAL_ERROR "minfossoapnamespaces.h lacks ${_role}Namespace")
    endif()
endforeach()

# tavrin_minfos_wsdl2cpp(<sources var> SERVICE <Script|...|Legacy> NAMESPACE <C++ namespace>
#                        [SERVER] [PREFIX <file name prefix>])
# Generates <prefix><wsdl name>.h/.cpp into the current build folder and
# appends them to <sources var>. The client's classes are
# <NAMESPACE>::<Service>Service with TNS__ wrappers, Q1__ data contracts,
# Q5__ enums (Q2__ for Prescriber) and SER__ arrays; SERVER adds the
# <Service>ServiceServerBase classes of a KDSoapServer object.
function(tavrin_minfos_wsdl2cpp out_var)
    cmake_parse_arguments(W "SERVER" "SERVICE;NAMESPACE;PREFIX" "" ${ARGN})
    file(GLOB _wsdl ${TAVRIN_MINFOS_SOAP_DIR}/${W_SERVICE}/*.wsdl)
    list(LENGTH _wsdl _count)
    if(NOT _count EQUAL 1)
        message(FATAL_ERROR "expected one WSDL file in ${TAVRIN_MINFOS_SOAP_DIR}/${W_SERVICE}")
    endif()
    string(TOLOWER ${W_SERVICE} _role)
    if(W_SERVICE STREQUAL "Prescriber")
        set(_enumPrefix Q2)
    else()
        set(_enumPrefix Q5)
    endif()
    set(_options -use-local-files-only -namespace ${W_NAMESPACE}
        -namespaceMapping "${TAVRIN_MINFOS_NS_services}=TNS"
        -namespaceMapping "${TAVRIN_MINFOS_NS_${_role}}=Q1"
        -namespaceMapping "${TAVRIN_MINFOS_NS_enums}=${_enumPrefix}"
        -namespaceMapping "${TAVRIN_MINFOS_NS_arrays}=SER")
    if(W_SERVER)
        list(APPEND _options -server)
    endif()
    if(NOT W_PREFIX)
        set(W_PREFIX wsdl_)
    endif()
    get_filename_component(_base ${_wsdl} NAME_WE)
    set(_h ${CMAKE_CURRENT_BINARY_DIR}/${W_PREFIX}${_base}.h)
    set(_cpp ${CMAKE_CURRENT_BINARY_DIR}/${W_PREFIX}${_base}.cpp)
    add_custom_command(OUTPUT ${_h}
        COMMAND KDSoap::kdwsdl2cpp ${_options} ${_wsdl} -o ${W_PREFIX}${_base}.h
        DEPENDS ${_wsdl} ${TAVRIN_MINFOS_SOAP_DIR}/minfossoapnamespaces.h
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        COMMENT "kdwsdl2cpp ${W_PREFIX}${_base}.h" VERBATIM)
    add_custom_command(OUTPUT ${_cpp}
        COMMAND KDSoap::kdwsdl2cpp ${_options} -impl ${W_PREFIX}${_base}.h ${_wsdl}
                -o ${W_PREFIX}${_base}.cpp
        DEPENDS ${_wsdl} ${_h}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        COMMENT "kdwsdl2cpp ${W_PREFIX}${_base}.cpp" VERBATIM)
    set(${out_var} ${${out_var}} ${_h} ${_cpp} PARENT_SCOPE)
endfunction()
