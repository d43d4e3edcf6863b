#pragma once
// The "phone" section of the relay's configuration (see README.md): the agent's number, the
// texting provider, the webhook secret the provider sends, where the state lives, and limits.
#include <filesystem>
#include <string>

namespace lumora::relay {

struct PhoneConfig {
    std::string line;        // the agent's number, E.164
    std::string providerURL; // https, or http to a loopback host
    std::filesystem::path providerKeyFile;
    std::string providerKey; // read from providerKeyFile
    std::string webhookSecret;
    std::filesystem::path state; // the SQLite file

    int requestsPerMinute = 6000; // every phone request together
    int requestsPerAddressPerMinute = 600;
    int requestsPerDevicePerMinute = 120;
    int inboundPerMinute = 6000; // provider webhook calls
    int maxQueuedPerDevice = 500;
    int maxWaitMS = 25'000; // a pull is held at most this long
    int providerThreads = 4;
    int registrationMinutes = 15;     // a registration without a live code is gone after this
    int registrationsPerAddress = 10; // live registrations from one client address
    int queuedTextHours = 72;         // a text its device has not fetched is dropped after this
    // Refused calls (wrong secret, forged signature) per client address and minute, counted
    // apart from the limits above; past it the address is answered 429 at once.
    int refusalsPerAddressPerMinute = 60;
    int refusalAddresses = 10'000; // the addresses whose refusals are remembered at once
};

} // namespace lumora::relay
