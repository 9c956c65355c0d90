#pragma once
// The start-up test that the Internet can be reached.

#include <cstdint>
#include <string>

// The connectivity-check page that Windows asks to decide whether it is online: plain
// HTTP, served from a content network that has points of presence in mainland China as
// well as everywhere else, and kept up at all hours because every Windows machine asks it.
// Most of the window's users are in mainland China, where Google's check hosts are often
// unreachable and would make the program report the Internet as down.
inline constexpr const char* probeUrl = "http://www.msftconnecttest.com/connecttest.txt";

// 1 when the network is up and probeUrl answers (any status), 0 otherwise.
int32_t probeConnection();

// The probe of a given address; probeConnection() is probeAddress(probeUrl).
int32_t probeAddress(const std::string& url);

// True when the system has a network connection other than loopback up and running, or
// a proxy configured (the first step of the probe).
bool networkConnectionUp();
