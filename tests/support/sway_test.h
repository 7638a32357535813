#pragma once

// The fixture of a test that runs a program in a private sway: sway started
// for each test (the test skipped, with what is missing, where sway or its
// tools are not installed) and ended after it, with the program it started
// and the proxy, if the test put one between them (wayland_proxy.h).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "sway_compositor.h"
#include "wayland_proxy.h"

class SwayTest : public ::testing::Test {
protected:
    explicit SwayTest(std::string program) : program(std::move(program)) {}

    void SetUp() override
    {
        const std::string missing = MissingWaylandTools();
        if (!missing.empty()) {
            GTEST_SKIP() << "no Wayland tests: not installed: " << missing << " (scripts/install-deps.sh installs them)";
        }
        ASSERT_TRUE(StartSway(sway)) << "sway did not start";
    }
    void TearDown() override
    {
        Stop(saver);
        StopWaylandProxy(proxy);
        StopSway(sway);
    }

    // Starts the program with `args` as a client of this sway (`env` as Spawn
    // takes it; ProxiedEnvironment(proxy) for a client of the proxy).
    void Start(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        args.insert(args.begin(), program);
        std::vector<std::string> environment = ClientEnvironment(sway);
        environment.insert(environment.end(), env.begin(), env.end());
        saver = Spawn(args, environment);
        ASSERT_GT(saver.pid, 0);
    }

    std::optional<int> Exit(double seconds) { return WaitForExit(saver, seconds); }
    std::string Said() { return ReadFile(saver.stderrPath); }

    const std::string program;
    SwayCompositor sway;
    WaylandProxy proxy;   // started by the tests that need it
    ChildProcess saver;
};
