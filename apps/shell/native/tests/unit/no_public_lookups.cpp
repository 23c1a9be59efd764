// Linked into every unit test program: a name lookup of anything but a numeric address or
// "localhost" fails the running test and never reaches the system resolver, so a test that would
// send a name to DNS (or a public host its packets) is caught where it runs, whatever the network
// of the machine. Loopback names and numeric addresses still resolve as usual.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>
#include <string_view>

namespace {

using LookUp = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

LookUp system_lookup() {
    static const auto next = reinterpret_cast<LookUp>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

bool is_numeric(const char* node, const char* service, const addrinfo* hints) {
    addrinfo numeric{};
    if (hints != nullptr) {
        numeric = *hints;
    }
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (system_lookup()(node, service, &numeric, &found) != 0) {
        return false;
    }
    freeaddrinfo(found);
    return true;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
    if (node == nullptr || std::string_view(node) == "localhost" ||
        is_numeric(node, service, hints)) {
        return system_lookup()(node, service, hints, res);
    }
    ADD_FAILURE() << "a unit test looked up \"" << node << "\"; tests use loopback only";
    return EAI_FAIL;
}
