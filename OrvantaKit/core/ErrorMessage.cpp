#include "OrvantaKit/core/ErrorMessage.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace orvanta {
namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

std::string userFacingMessage(const std::exception& error) {
    if (auto* orvanta = dynamic_cast<const OrvantaError*>(&error))
        return orvanta->message();
    std::string described = text::trimmed(error.what());
    if (!described.empty())
        return described;
    return typeName(typeid(error));
}

std::string userFacingMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userFacingMessage(e);
    } catch (const std::string& s) {
        std::string described = text::trimmed(s);
        return described.empty() ? "std::string" : described;
    } catch (...) {
        return "unknown error";
    }
}

} // namespace orvanta
