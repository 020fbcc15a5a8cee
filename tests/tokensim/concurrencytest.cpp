/*
 * Checks that one token changed at once by PIN checks from four threads, a thread registering its
 * certificates and sequential CLI renames in child processes keeps every update. The test expects
 * no wrong-PIN attempt to be lost, the last rename to win and repeated registration not to add
 * entries.
 */
#include "concurrencytest.h"

#include <QProcess>

#include <atomic>
#include <thread>
#include <vector>

using pylon::test::TokenSimFixture;

void ConcurrencyTest::initTestCase() {
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

void ConcurrencyTest::noLostUpdates() {
    TokenSimFixture sim;
    // Binds the library entry points the threads call.
    RESOLVE(rel, QC_VerifyUserPin);
    RESOLVE(rel, CSPLoadCertToIE);
    tokensim::TokenSpec recipe;
    recipe.id = "Shared";
    // 15 allowed retries leave room for the 12 wrong PINs: 15 - 4 * 3 = 3 remain, so every attempt
    // must still report a wrong PIN.
    recipe.maxRetries = 15;
    recipe.containers = {{"c"}};
    const QByteArray reader = sim.insertNew(recipe, "R").toUtf8();

    // Twelve wrong PINs from four threads while the command renames the token
    // and another thread keeps registering its certificates.
    constexpr int Threads = 4, PerThread = 3;
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i) {
                uint8_t left = 0;
                if (QC_VerifyUserPin(0, reader, "wrong", &left) == PY_ERR_WRONG_PIN) {
                    ++wrong;
                }
            }
        });
    }
    std::thread registering([&] {
        while (!stop) {
            uint32_t length = 0;
            // Null buffers with a length pointer ask only for the size, yet still register the
            // certificates each time.
            CSPLoadCertToIE(reader, nullptr, nullptr, nullptr, nullptr, &length);
        }
    });
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(
            sim.runCli({"set", "Shared", "--label", QStringLiteral("Name %1").arg(i)}).exitCode, 0);
    }
    for (auto& t : threads) {
        t.join();
    }
    // stop is set only after the PIN threads finish, so registration runs the whole time.
    stop = true;
    registering.join();

    QCOMPARE(wrong.load(), Threads * PerThread);
    const auto token = sim.token("Shared");
    QCOMPARE(token->userPin.retries, 15 - Threads * PerThread);
    // The renames run one after another, so the last one, "Name 4", must be what is stored.
    QCOMPARE(token->label, QStringLiteral("Name 4"));
    // However often the registering thread ran, the registrations must stay at two.
    QCOMPARE(sim.registrations().size(), std::size_t{2});
}
