#include "OrvantaKit/describer/secret/SecretServiceKeyStore.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <stdexcept>

namespace orvanta {
namespace {

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema described{};
        described.name = "org.orvanta.Orvanta.EndpointKey";
        described.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        described.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        described.attributes[1] = {"url", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return described;
    }();
    return &schema;
}

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableRelease {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ListRelease {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorHolder = std::unique_ptr<GError, ErrorRelease>;

std::unique_ptr<GHashTable, HashTableRelease> attributesFor(const std::string& url) {
    std::unique_ptr<GHashTable, HashTableRelease> attributes(
        g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("application"),
                        const_cast<char*>("orvanta"));
    g_hash_table_insert(attributes.get(), const_cast<char*>("url"), const_cast<char*>(url.c_str()));
    return attributes;
}

std::unique_ptr<SecretService, GObjectRelease> openService() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ErrorHolder failure(error);
    return std::unique_ptr<SecretService, GObjectRelease>(service);
}

} // namespace

std::optional<SecretServiceKeyStore> SecretServiceKeyStore::connect() {
    // Without a session bus, or with nothing owning the Secret Service name, there is
    // no keyring to use; libsecret would otherwise try to start one.
    if (!openService())
        return std::nullopt;
    return SecretServiceKeyStore();
}

std::unique_ptr<EndpointKeyStoring> SecretServiceKeyStore::systemKeyring() {
    // Not connected here: the session bus is only touched when a key is looked up.
    return std::unique_ptr<EndpointKeyStoring>(new SecretServiceKeyStore());
}

std::optional<std::string> SecretServiceKeyStore::key(const std::string& url) {
    auto service = openService();
    if (!service)
        return std::nullopt;
    auto attributes = attributesFor(url);
    GError* error = nullptr;
    // No SECRET_SEARCH_UNLOCK: locked items come back without their secret.
    std::unique_ptr<GList, ListRelease> items(secret_service_search_sync(
        service.get(), keySchema(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &error));
    ErrorHolder failure(error);
    for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item))
            continue;
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr)
            continue;
        std::string key = secret_value_get_text(value) ? secret_value_get_text(value) : "";
        secret_value_unref(value);
        if (!key.empty())
            return key;
    }
    return std::nullopt;
}

void SecretServiceKeyStore::store(const std::string& url, const std::string& key) {
    GError* error = nullptr;
    const std::string label = "Orvanta description server key for " + url;
    const bool stored = secret_password_store_sync(
        keySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), key.c_str(), nullptr, &error,
        "application", "orvanta", "url", url.c_str(), nullptr);
    ErrorHolder failure(error);
    if (!stored)
        throw std::runtime_error(std::string("the Secret Service did not store the key: ") +
                                 (error ? error->message : "unknown failure"));
}

} // namespace orvanta
