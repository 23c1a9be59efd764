// The credential store through the Secret Service (libsecret). Every call is synchronous: the
// commands that use it are short and run on the main thread, as a credential prompt may make
// them wait.

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "gobject_ptr.h"
#include "platform.h"

namespace orlaya::platform {
namespace {

constexpr const char* kLocked = "The credential store is locked";

const SecretSchema* entry_schema() {
    static const SecretSchema schema = {
        "com.tamberlyx.OrlayaBrowser.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

struct ValueRelease {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueRelease>;

struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorRelease>;

// The store's own text; a failure without one still has to say something.
std::string describe(const ErrorPtr& error) {
    if (error->message != nullptr && error->message[0] != '\0') {
        return error->message;
    }
    return "the credential store failed without a description";
}

struct ItemsRelease {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemsRelease>;

struct TableRelease {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using TablePtr = std::unique_ptr<GHashTable, TableRelease>;

// Every entry of (service, account), unlocked where the store allows it (which may ask the user).
// The simple lookup and clear calls report an entry they could not unlock as missing, and a
// locked keyring would then read as "signed out" and a delete as done; a locked entry is an
// error here instead.
Result<ItemList> find_entries(std::string_view service, std::string_view account,
                              SecretSearchFlags extra) {
    GError* raw_error = nullptr;
    auto store = gtk::GObjectPtr<SecretService>::adopt(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
    if (ErrorPtr error(raw_error); error) {
        return fail(describe(error));
    }
    std::string service_text(service);
    std::string account_text(account);
    TablePtr attributes(secret_attributes_build(entry_schema(), "service", service_text.c_str(),
                                                "account", account_text.c_str(), nullptr));
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    ItemList items(secret_service_search_sync(store.get(), entry_schema(), attributes.get(), flags,
                                              nullptr, &raw_error));
    if (ErrorPtr error(raw_error); error) {
        return fail(describe(error));
    }
    for (GList* link = items.get(); link != nullptr; link = link->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(link->data))) {
            return fail(kLocked);
        }
    }
    return items;
}

}  // namespace

Result<void> store_secret(std::string_view service, std::string_view account,
                          std::string_view secret) {
    std::string service_text(service);
    std::string account_text(account);
    std::string label = service_text + " (" + account_text + ")";
    // The binary form keeps every byte, an embedded NUL included, which the text form would cut.
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw_error = nullptr;
    secret_password_store_binary_sync(
        entry_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw_error,
        "service", service_text.c_str(), "account", account_text.c_str(), nullptr);
    ErrorPtr error(raw_error);
    if (error) {
        return fail(describe(error));
    }
    return {};
}

Result<std::optional<std::string>> lookup_secret(std::string_view service,
                                                 std::string_view account) {
    auto entries = find_entries(service, account, SECRET_SEARCH_LOAD_SECRETS);
    if (!entries) {
        return fail(entries.error());
    }
    if (!*entries) {
        return std::nullopt;
    }
    auto* item = static_cast<SecretItem*>(entries->get()->data);
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
        return fail("The credential store returned no secret for the entry");
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes == nullptr || length == 0) {
        return std::string();
    }
    return std::string(bytes, length);
}

Result<void> delete_secret(std::string_view service, std::string_view account) {
    auto entries = find_entries(service, account, SECRET_SEARCH_NONE);
    if (!entries) {
        return fail(entries.error());
    }
    for (GList* link = entries->get(); link != nullptr; link = link->next) {
        GError* raw_error = nullptr;
        secret_item_delete_sync(static_cast<SecretItem*>(link->data), nullptr, &raw_error);
        ErrorPtr error(raw_error);
        if (error) {
            return fail(describe(error));
        }
    }
    return {};
}

}  // namespace orlaya::platform
