// Assembler speed: lexing throughput and a whole two-pass assembly of a large source.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QString>

#include "asm_core.h"

namespace {

// A program of the given number of lines in the usual style: labels, loads, jumps, data, comments.
QString generatedSource(int lines) {
    QString s;
    s.reserve(lines * 24);
    s += " org &1000\n";
    static const char* const body[] = {
        " ld a,(ix+%1)      ; fetch\n", " add a,&%2\n", " ld (hl),a\n", " inc hl\n", " djnz loop%3\n",
        " call sub%4\n", " ld de,table + %1 * 2\n", " db %1, %5, \"txt\"\n", " jr nz,loop%3\n",
        " bit 3,(iy-%1)\n", " dw loop%3, $ + 2\n", " ex af,af'\n",
    };
    int n = 1;
    for (int i = 0; n < lines; ++i) {
        if (i % 16 == 0) {
            s += QStringLiteral("loop%1:\n").arg(i / 16);
            ++n;
        }
        if (i % 64 == 0) {
            s += QStringLiteral("sub%1: ret\n").arg(i / 64);
            ++n;
        }
        s += QString::fromLatin1(body[i % std::size(body)])
                 .replace(QLatin1String("%1"), QString::number(i % 100))
                 .replace(QLatin1String("%2"), QString::number(i % 256, 16))
                 .replace(QLatin1String("%3"), QString::number(i / 16))
                 .replace(QLatin1String("%4"), QString::number(i / 64))
                 .replace(QLatin1String("%5"), QString::number(i % 256));
        ++n;
    }
    s += "table: ds 256\n";
    return s;
}

long peakRssKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void BM_Lex(benchmark::State& state) {
    const QString src = generatedSource(20000);
    for (auto _ : state) {
        vasm::Lexer lx;
        lx.source = src;
        QString err;
        int line = 0;
        auto tokens = lx.all(&err, &line);
        benchmark::DoNotOptimize(tokens.size());
        if (!err.isEmpty()) {
            state.SkipWithError(("lexing failed: " + err.toStdString()).c_str());
            return;
        }
    }
    // Bytes of UTF-8 text lexed per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * src.toUtf8().size());
    state.counters["peak_rss_KiB"] = double(peakRssKiB());
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_AssembleTwoPass(benchmark::State& state) {
    const QString src = generatedSource(int(state.range(0)));
    bool ok = true;
    for (auto _ : state) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        ok = ok && r.ok;
        benchmark::DoNotOptimize(r.segments.size());
    }
    if (!ok) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        const QString first = r.messages.isEmpty() ? QString() : r.messages[0].text;
        state.SkipWithError(("the generated source did not assemble: " + first.toStdString()).c_str());
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_KiB"] = double(peakRssKiB());
}
BENCHMARK(BM_AssembleTwoPass)->Arg(20000)->Unit(benchmark::kMillisecond);

// A macro that calls itself until the engine refuses the 100,001st expansion.
void BM_RecursiveMacroToLimit(benchmark::State& state) {
    const QString src = QStringLiteral("macro m\n nop\n m\nmend\n org &100\n m\n");
    for (auto _ : state) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        if (r.ok || r.messages.size() != 1) state.SkipWithError("expected exactly the expansion-limit error");
        benchmark::DoNotOptimize(core.tokens.size());
    }
    state.counters["peak_rss_KiB"] = double(peakRssKiB());
}
BENCHMARK(BM_RecursiveMacroToLimit)->Unit(benchmark::kMillisecond);

// A WHILE loop of 65,536 iterations, each emitting one byte through a changing symbol.
void BM_While(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString src = QStringLiteral(" org 0\n let n = 0\nwhile n < %1\n db n\n let n = n + 1\nwend\n").arg(n);
    for (auto _ : state) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        if (!r.ok || r.segments.isEmpty() || r.segments[0].bytes.size() != n) state.SkipWithError("loop output wrong");
        state.counters["stream_tokens"] = double(core.tokens.size());
    }
    state.counters["peak_rss_KiB"] = double(peakRssKiB());
}
// Two sizes side by side show the growth is linear; the peak is the process's so far.
BENCHMARK(BM_While)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

// Peak memory of one assembly on its own: run in a child process, read from its usage.
long childPeakKiB(const QString& src) {
    const pid_t pid = fork();
    if (pid == 0) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        _exit(r.ok ? 0 : 1);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return -1;
    return ru.ru_maxrss;
}

// A WHILE loop that never ends, with an error in its body at every pass: it stops at the
// stream's token limit with bounded memory, however large the body.
void BM_EndlessWhile(benchmark::State& state) {
    QString body = QStringLiteral(" x = x + 1\n");
    for (int i = 1; i < state.range(0); ++i) body += QStringLiteral(" ld a,(ix+%1) : ld b,2 : ld hl,&1234\n").arg(i % 100);
    const QString src = QStringLiteral("x=0\nwhile 1\n%1wend\n").arg(body);
    for (auto _ : state) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        if (r.ok || r.messages.isEmpty()) state.SkipWithError("expected the loop to be stopped");
        benchmark::DoNotOptimize(r.messages.size());
    }
    state.counters["peak_MiB"] = double(childPeakKiB(src)) / 1024.0;
}
BENCHMARK(BM_EndlessWhile)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

QString repeated(const QString& text, int n) {
    QString s;
    s.reserve(text.size() * n);
    for (int i = 0; i < n; ++i) s += text;
    return s;
}

// Runaway and deeply nested sources, quick and in bounded memory: output without end and
// nesting far past the bounds end with their one error; 100,000 nested IFs assemble.
void BM_Runaway(benchmark::State& state, int kind) {
    QString src;
    switch (kind) {
    case 0: src = QStringLiteral("repeat 100000\n org 0\n ds 65535\nrend\n"); break;
    case 1: src = " dw " + repeated(QStringLiteral("memory("), 20000) + "1" + repeated(QStringLiteral(")"), 20000) + "\n"; break;
    case 2: src = repeated(QStringLiteral("repeat 1\n"), 16000) + " nop\n" + repeated(QStringLiteral("rend\n"), 16000); break;
    default: src = repeated(QStringLiteral("if 1\n"), 100000) + " nop\n" + repeated(QStringLiteral("endif\n"), 100000); break;
    }
    const bool mustFail = kind < 3;
    for (auto _ : state) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        if (r.ok == mustFail || r.messages.size() != (mustFail ? 1 : 0)) state.SkipWithError("unexpected result");
    }
    state.counters["peak_MiB"] = double(childPeakKiB(src)) / 1024.0;
}
BENCHMARK_CAPTURE(BM_Runaway, endless_output, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Runaway, memory_nested_20000, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Runaway, repeat_nested_16000, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Runaway, if_nested_100000, 3)->Unit(benchmark::kMillisecond);

// Streams driven to the token bound, by a recursive macro and by an endless WHILE: the peak
// of the largest stream the engine allows.
void BM_StreamAtItsBound(benchmark::State& state, bool macro) {
    const QString line = QStringLiteral(" ld a,1 : ld b,2 : ld c,3 : ld d,4\n");
    const QString src = macro ? "macro m\n" + repeated(line, 250) + " m\nmend\n m\n"
                                            : " let n = 0\nwhile 1\n let n = n + 1\n" + repeated(line, 50) + "wend\n";
    for (auto _ : state) {
        vasm::Core core;
        const auto r = core.run(src, QString(), {}, {});
        if (r.ok || r.messages.size() != 1) state.SkipWithError("expected the stream's limit error");
    }
    state.counters["peak_MiB"] = double(childPeakKiB(src)) / 1024.0;
}
BENCHMARK_CAPTURE(BM_StreamAtItsBound, recursive_macro, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamAtItsBound, endless_while, false)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
