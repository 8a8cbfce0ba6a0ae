// Proxy parameters handed to every HTTP download.
#pragma once

#include <cstdint>
#include <string>

class TProxySettings {
public:
    bool NeedsAuthentication = false;
    bool UsesProxy = false;
    std::int32_t Port = 0;  // 0 until Reset or Assign
    std::string Server;
    std::string UserName;
    std::string Password;

    // No proxy, no authentication, port 80, empty texts.
    void Reset();
    // Copies every field; a null source changes nothing.
    void Assign(const TProxySettings* source);
};
