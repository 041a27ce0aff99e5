// Peers are told apart by their UDP source address: both families, the port
// counted, text as SDP and logs write it.
#include "webrtc/endpoint.h"

#include <gtest/gtest.h>

using namespace console::webrtc;

TEST(Endpoint, ReadsAndWritesBothFamilies) {
    struct Case {
        const char* address;
        std::uint16_t port;
        const char* text;  // nullptr: not an address
    } cases[] = {
        {"192.0.2.1", 5000, "192.0.2.1:5000"},
        {"2001:db8::1", 47474, "[2001:db8::1]:47474"},
        {"::ffff:192.0.2.1", 1, "[::ffff:192.0.2.1]:1"},
        {"192.0.2", 5000, nullptr},
        {"host.example", 5000, nullptr},
        {"", 5000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Endpoint e = Endpoint::parse(c.address, c.port);
        EXPECT_EQ(e.valid(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(e.text(), c.text);
            EXPECT_EQ(e.port(), c.port);
        }
    }
}

TEST(Endpoint, ThePortTellsPeersApartButNotMachines) {
    Endpoint a = Endpoint::parse("10.0.0.1", 5000), a2 = Endpoint::parse("10.0.0.1", 5001);
    Endpoint b = Endpoint::parse("10.0.0.2", 5000), v6 = Endpoint::parse("::1", 5000);
    EXPECT_NE(a, a2);
    EXPECT_TRUE(a.same_address(a2));
    EXPECT_FALSE(a.same_address(b));
    EXPECT_FALSE(a.same_address(v6));
    EXPECT_EQ(a, Endpoint::parse("10.0.0.1", 5000));
    // A strict order, as a map of peers needs.
    EXPECT_TRUE(a < a2 || a2 < a);
    EXPECT_TRUE((a < v6) != (v6 < a));
    EXPECT_FALSE(a < a);
}
