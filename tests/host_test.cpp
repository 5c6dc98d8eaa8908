// The host's semantics, shown with small classes compiled into this program.
#include <cmath>
#include <string>
#include <vector>

#include "orvane/host.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A probe class: records what reaches it, with the inlet field a proxy writes.
struct t_probe {
    // The header stays first, because the tests cast the t_object* they get from make() straight
    // to t_probe*.
    t_object ob;
    long inlet;            // written by proxies
    void* out[3];
    t_clock* clock;
};
// probe_main fills this through setup() and probe_new reads it, so the class has to be set up
// before a probe is made.
t_class* probe_class;
// Handlers append here in the order they run, so comparing the vector checks order and content at
// once. SetUp empties it between tests.
std::vector<std::string> g_log;

void log(const std::string& s) { g_log.push_back(s); }

// New inlets go in just right of inlet 0 and push the earlier ones on. Made in the order list,
// proxy, int, they end up as inlets 3, 2 and 1.
void* probe_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_probe*>(newobject(probe_class));
    inlet_new(x, "list");          // made first: stands rightmost
    // The id is 7 although the proxy stands at position 2, so "@7" in the log shows that a handler
    // read the id and not a position.
    proxy_new(x, 7, &x->inlet);
    intin(x, 1);                   // made last: stands just right of inlet 0
    x->out[2] = outlet_new(x, nullptr);   // made first: rightmost
    x->out[1] = outlet_new(x, nullptr);
    x->out[0] = outlet_new(x, nullptr);
    // The unary plus turns the captureless lambda into a plain function pointer. The callback is
    // handed the probe, as its parameter shows.
    x->clock = clock_new(x, +[](t_probe* p) {
        log("tick " + std::to_string(TestHost::get().now()));
    });
    return x;
}
// The clock goes with its probe. Left armed, it would later call back with a pointer to a freed
// object.
void probe_free(t_probe* x) { freeobject(x->clock); }
void probe_int(t_probe* x, long n) { log("int " + std::to_string(n) + " @" + std::to_string(x->inlet)); }
void probe_float(t_probe* x, double f) { log("float " + std::to_string(f) + " @" + std::to_string(x->inlet)); }
void probe_in1(t_probe* x, long n) { log("in1 " + std::to_string(n)); }
// The atoms 1 and x arriving through the proxy are logged as "list 2 1 x @7": the count, the
// atoms, then the inlet field.
void probe_list(t_probe* x, t_symbol* s, long argc, t_atom* argv) {
    log("list " + std::to_string(argc) + " " + atoms_to_text(std::vector<t_atom>(argv, argv + argc)) + " @" +
        std::to_string(x->inlet));
}
void probe_pair(t_probe* x, long a, double b) { log("pair " + std::to_string(a) + " " + std::to_string(b)); }
void probe_bang(t_probe* x) { log("bang"); }
void probe_arm(t_probe* x, double ms) { clock_fdelay(x->clock, ms); }

// setup() has to come first: the add calls name no class and apply to the one set up last.
void probe_main() {
    setup(&probe_class, probe_new, probe_free, sizeof(t_probe), nullptr, A_GIMME, 0);
    addint(probe_int);
    addfloat(probe_float);
    addinx(probe_in1, 1);
    addmess(probe_list, "list", A_GIMME, 0);
    // The declared types make the host convert the arguments: 2.9 reaches a as 2, and the integer
    // 3 reaches b as 3.0.
    addmess(probe_pair, "pair", A_LONG, A_FLOAT, 0);
    addmess(probe_arm, "arm", A_FLOAT, 0);
    addbang(probe_bang);
    // Bound to probe_bang, so a "secret" that got through would show as "bang" in the log.
    addmess(probe_bang, "secret", A_CANT, 0);
}

// A class with only a float handler, and one with only an int handler.
struct t_plain {
    t_object ob;
};
t_class* float_only_class;
t_class* int_only_class;
void* float_only_new() { return newobject(float_only_class); }
void* int_only_new() { return newobject(int_only_class); }
void float_only_float(t_plain*, double f) { log("float " + std::to_string(f)); }
void int_only_int(t_plain*, long n) { log("int " + std::to_string(n)); }
void float_only_main() {
    setup(&float_only_class, float_only_new, nullptr, sizeof(t_plain), nullptr, A_NOTHING);
    addfloat(float_only_float);
    // VersionLineWaitsForAClassThatPostsIt expects this text first and the version line after it.
    post("- a banner without the version line -");
}
void int_only_main() {
    setup(&int_only_class, int_only_new, nullptr, sizeof(t_plain), nullptr, A_NOTHING);
    addint(int_only_int);
}

class HostSemantics : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_log.clear();
        host->add_host_class("probe", probe_main);
        host->add_host_class("float_only", float_only_main);
        host->add_host_class("int_only", int_only_main);
    }
};

TEST_F(HostSemantics, InletsInsertRightOfInletZeroAndOutletsLeftmost) {
    t_object* x = make("probe");
    auto* p = reinterpret_cast<t_probe*>(x);
    ASSERT_EQ(host->inlet_count(x), 4);
    ASSERT_EQ(host->outlet_count(x), 3);
    // inlet 1 is the int inlet, 2 the proxy, 3 the typed list inlet.
    host->send_int(x, 1, 5);
    host->send_int(x, 2, 6);
    // A float at the typed list inlet arrives as a list of one atom. No proxy is involved, so the
    // inlet field is 0.
    host->send_float(x, 3, 2.5f);
    host->send_int(x, 0, 8);
    EXPECT_EQ(g_log, (std::vector<std::string>{"in1 5", "int 6 @7", "list 1 2.5 @0", "int 8 @0"}));
    EXPECT_EQ(p->inlet, 0);   // restored after the proxy's message
    // The first outlet made is the rightmost.
    outlet_bang(p->out[2]);
    ASSERT_EQ(host->messages().size(), 1u);
    EXPECT_EQ(host->messages()[0].outlet, 2);
}

TEST_F(HostSemantics, NumbersFindTheHandlerThereIs) {
    t_object* f = make("float_only");
    t_object* i = make("int_only");
    host->send_int(f, 0, 3);
    host->send_float(i, 0, -2.75f);
    host->send_list(i, 0, atoms("4"));     // a one-atom list without a list handler
    // Casting NaN or 1e30 to a 32-bit integer is undefined in C++, so the host settles these cases
    // itself: NaN becomes 0 and 1e30 becomes the largest value, 2147483647.
    host->send(i, 0, "int", {make_float(NAN)});
    host->send(i, 0, "int", {make_float(1e30f)});
    EXPECT_EQ(g_log, (std::vector<std::string>{"float 3.000000", "int -2", "int 4", "int 0", "int 2147483647"}));
    EXPECT_TRUE(host_complaints().empty());
}

TEST_F(HostSemantics, TypedArgumentsAndUnknownSelectors) {
    t_object* x = make("probe");
    host->send(x, 0, "pair", atoms("2.9 3"));
    host->send(x, 0, "pair", {});            // missing arguments are 0
    host->send(x, 0, "pair", atoms("foo 1"));
    host->send(x, 0, "nonsense", atoms("1 2"));
    host->send(x, 0, "secret", {});
    host->send(x, 9, "bang", {});
    // Two of the six sends reach a handler. No "bang" appears, so neither "secret" nor the message
    // to inlet 9 was delivered.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pair 2 3.000000", "pair 0 0.000000"}));
    auto c = host_complaints();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_NE(c[0].find("bad arguments for message 'pair'"), std::string::npos);
    EXPECT_EQ(c[1], "probe: no method for 'nonsense'");
    EXPECT_EQ(c[2], "probe: 'secret' is for the host only");
    EXPECT_EQ(c[3], "send: probe has no inlet 9");
}

TEST_F(HostSemantics, CordsDeliverDepthFirstAndLoopsAreCut) {
    t_object* a = make("probe");
    t_object* b = make("probe");
    auto* pa = reinterpret_cast<t_probe*>(a);
    ASSERT_TRUE(host->connect(a, 0, b, 2));
    ASSERT_FALSE(host->connect(a, 0, b, 2));   // already there
    ASSERT_FALSE(host->connect(a, 5, b, 0));
    t_atom v[2];
    atom_setlong(&v[0], 1);
    atom_setsym(&v[1], gensym("x"));
    // Without a selector symbol the atoms still reach b's list handler. The single log entry also
    // confirms that the refused second cord was not added.
    outlet_list(pa->out[0], nullptr, 2, v);
    EXPECT_EQ(g_log, (std::vector<std::string>{"list 2 1 x @7"}));
    // An outlet wired to its own object's bang: the loop is cut, not the stack.
    host->clear_console();
    struct t_echo {
        t_object ob;
        void* out;
    };
    // A captureless lambda can use a static local but not an automatic one, and the conversions to
    // function pointers below need lambdas without captures.
    static t_class* echo_class;
    host->add_host_class("echo", [] {
        setup(&echo_class, +[]() -> void* {
            auto* x = static_cast<t_echo*>(newobject(echo_class));
            x->out = outlet_new(x, nullptr);
            return x;
        }, nullptr, sizeof(t_echo), nullptr, A_NOTHING);
        // Once the outlet is wired to the object's own inlet, this handler re-enters itself
        // through the cord until the host stops it.
        addbang(+[](t_echo* x) { outlet_bang(x->out); });
    });
    t_object* e = make("echo");
    ASSERT_TRUE(host->connect(e, 0, e, 0));
    host->send_bang(e);
    ASSERT_EQ(host_complaints().size(), 1u);
    EXPECT_NE(host_complaints()[0].find("message loop cut off"), std::string::npos);
}

// A handler asks through which inlet its message came, signal inlets
// included; a message it sends on in the meantime does not change the answer.
TEST_F(HostSemantics, HandlersAskThroughWhichInletTheirMessageCame) {
    struct t_where {
        t_pxobject ob;
        void* out;
    };
    static t_class* where_class;
    host->add_host_class("where~", [] {
        setup(&where_class, +[]() -> void* {
            auto* x = static_cast<t_where*>(newobject(where_class));
            z_dsp_setup(&x->ob, 3);
            x->out = outlet_new(x, nullptr);
            return x;
        }, z_dsp_free, sizeof(t_where), nullptr, A_NOTHING);
        addfloat(+[](t_where* x, double f) {
            // b handles its message on inlet 1 inside this call. Asking for the inlet afterwards
            // checks that a still gets its own, and it puts b's log line before a's.
            outlet_float(x->out, f);
            log("float " + std::to_string(int(f)) + " @" + std::to_string(proxy_getinlet(&x->ob.z_ob)));
        });
        addmess(+[](t_where*, t_signal**, short*) {}, "dsp", A_CANT, 0);
        z_add_signalmethod();
    });
    t_object* a = make("where~");
    t_object* b = make("where~");
    ASSERT_TRUE(host->connect(a, 0, b, 1));
    host->send_float(a, 2, 2.f);
    host->send_float(a, 0, 3.f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"float 2 @1", "float 2 @2", "float 3 @1", "float 3 @0"}));
    // With no message being handled the answer is 0, not the inlet of the latest message.
    EXPECT_EQ(proxy_getinlet(a), 0);
}

TEST_F(HostSemantics, ClocksRearmAndRunFirstInFirstOut) {
    t_object* a = make("probe");
    t_object* b = make("probe");
    host->send_float(a, 0, 0);   // consumes nothing: float handler logs
    g_log.clear();
    host->send(a, 0, "arm", atoms("10"));
    host->send(b, 0, "arm", atoms("10"));
    host->send(a, 0, "arm", atoms("20"));   // re-arming moves a's clock
    // Due at the same time as b's clock but queued after it, so it runs second.
    host->at(10, [] { log("main at 10"); });
    host->advance(30);
    // The tick at 10 is b's. Re-arming replaced a's first appointment, so a ticks once, at 20.
    EXPECT_EQ(g_log, (std::vector<std::string>{"tick 10.000000", "main at 10", "tick 20.000000"}));
}

TEST_F(HostSemantics, ZeroDelayNeverRunsInsideTheCallThatAskedForIt) {
    t_object* a = make("probe");
    host->send(a, 0, "arm", atoms("0"));
    EXPECT_TRUE(g_log.empty());
    // Advancing by 0 leaves the time where it is but runs what is already due.
    host->advance(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"tick 0.000000"}));
}

TEST_F(HostSemantics, FreeingAnObjectDropsItsClocksAndScheduledCalls) {
    t_object* a = make("probe");
    host->send(a, 0, "arm", atoms("5"));
    schedule_delay(a, +[](t_probe*, t_symbol*, long, t_atom*) { log("scheduled"); }, 5, gensym("x"), 0,
                   nullptr);
    // The clock and the scheduled call both carry a pointer to a. If the host kept them, advancing
    // past 5 would run them on a freed object.
    host->free(a);
    host->advance(10);
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(host->alive(a));
}

TEST_F(HostSemantics, DeferRunsAtOnceInMainContextAndQueuesFromTheScheduler) {
    t_object* a = make("probe");
    auto deferred = +[](t_probe*, t_symbol*, long, t_atom*) { log("deferred"); };
    defer(a, deferred, nullptr, 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"deferred"}));
    g_log.clear();
    schedule_delay(a, +[](t_probe* x, t_symbol*, long, t_atom*) {
        // defer is called before the log line, yet "scheduled" is expected first: from a scheduler
        // call the function is queued and not run in place.
        defer(x, +[](t_probe*, t_symbol*, long, t_atom*) { log("deferred"); }, nullptr, 0, nullptr);
        log("scheduled");
    }, 1, nullptr, 0, nullptr);
    host->advance(2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"scheduled", "deferred"}));
}

TEST_F(HostSemantics, SymbolSlotsHoldFlagsThatAreNeverObjects) {
    t_object* a = make("probe");
    t_symbol* s = gensym("some bus");
    EXPECT_EQ(symbol_slot_object(s, "probe"), nullptr);
    // A small number stored as a pointer is a flag. The lookup has to return null without
    // following it, since no object lives at address 100.
    s->s_thing = reinterpret_cast<void*>(intptr_t(100));
    EXPECT_EQ(symbol_slot_object(s, "probe"), nullptr);
    s->s_thing = a;
    EXPECT_EQ(symbol_slot_object(s, "probe"), a);
    EXPECT_EQ(symbol_slot_object(s, "echo"), nullptr);
    // The test itself leaves s_thing alone, and the slot must still stop yielding the freed
    // object.
    host->free(a);
    EXPECT_EQ(symbol_slot_object(s, "probe"), nullptr);
}

// The version line comes once per process, so these two run in a process of
// their own that has loaded nothing yet.
std::string posts_differ(const std::vector<std::string>& want) {
    const std::vector<std::string> got = posts();
    // A host complaint counts as a difference even when the posts match, and the text built below
    // then lists both kinds of line.
    if (got == want && host_complaints().empty()) return "";
    std::string s = "posts:";
    for (const std::string& l : got) s += "\n  " + l;
    for (const std::string& l : host_complaints()) s += "\n  host: " + l;
    return s;
}

TEST_F(HostSemantics, VersionLineWaitsForAClassThatPostsIt) {
    ORVANE_EXPECT_IN_NEW_PROCESS([] {
        make("float_only");
        make("rect8~");
        make("gains8~");
        make("rect8~");
        // Four objects give four lines: float_only posts its banner, the first rect8~ brings the
        // version line and its own, gains8~ posts its own, and the second rect8~ adds nothing.
        return posts_differ({"- a banner without the version line -",
                             "Orvane~: version 3.4.1 for Max/MSP - TAVIRO",
                             "- Orvane~ extern lib :  rect8~ -",
                             "- Orvane~ extern lib :  gains8~ -"});
    });
}

TEST(HostVersionLine, FirstPluginsInAFreshHost) {
    ORVANE_EXPECT_IN_NEW_PROCESS([] {
        fresh_host();
        make("rect8~");
        make("gains8~");
        make("rect8~");
        return posts_differ({"Orvane~: version 3.4.1 for Max/MSP - TAVIRO",
                             "- Orvane~ extern lib :  rect8~ -",
                             "- Orvane~ extern lib :  gains8~ -"});
    });
}

TEST(HostAtoms, PatchWordsReadAsLongsFloatsAndSymbols) {
    auto a = parse_atoms("1 1. 1.5 1e3 -2 .5 abc 1x 99999999999");
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[0].a_type, A_LONG);
    // A point or an exponent makes a float even when the value is whole, as in "1." and "1e3".
    for (int i : {1, 2, 3, 5}) EXPECT_EQ(a[size_t(i)].a_type, A_FLOAT) << i;
    EXPECT_EQ(a[4].a_w.w_long, -2);
    EXPECT_EQ(a[6].a_type, A_SYM);
    EXPECT_EQ(a[7].a_type, A_SYM);
    EXPECT_EQ(a[8].a_type, A_FLOAT);   // too big for a long
    EXPECT_EQ(atoms_to_text(parse_atoms("1 2.5 x")), "1 2.5 x");
}

// ---------------------------------------------------------------------------
// The signal chain, with a source and a summing sink.

struct t_gen {
    t_pxobject ob;
    float value;
};
t_class* gen_class;
t_class* sink_class;
std::vector<std::string> g_order;

// w[0] belongs to the routine itself, so the three arguments given to dsp_add start at w[1].
t_int* gen_perform(t_int* w) {
    auto* x = reinterpret_cast<t_gen*>(w[1]);
    auto* out = reinterpret_cast<t_sample*>(w[2]);
    long n = long(w[3]);
    g_order.push_back("gen " + std::to_string(int(x->value)));
    for (long i = 0; i < n; ++i) out[i] = x->value;
    // One slot for the routine plus three for its arguments: w + 4 is where the next chain entry
    // starts. This step has to change with the argument count.
    return w + 4;
}
// Inlet signals come before outlet signals. gen~ has one signal inlet, which it ignores, so its
// output is sp[1] and not sp[0].
void gen_dsp(t_gen* x, t_signal** sp, short*) { dsp_add(gen_perform, 3, x, sp[1]->s_vec, t_int(sp[1]->s_n)); }
t_int* sink_perform(t_int* w) {
    auto* x = reinterpret_cast<t_gen*>(w[1]);
    auto* in = reinterpret_cast<t_sample*>(w[2]);
    auto* out = reinterpret_cast<t_sample*>(w[3]);
    long n = long(w[4]);
    g_order.push_back((x->ob.z_misc & Z_PUT_LAST) ? "sink last" : "sink");
    // A plain copy is enough: where several cords meet, the input vector already holds their sum.
    for (long i = 0; i < n; ++i) out[i] = in[i];
    (void)x;
    return w + 5;
}
void sink_dsp(t_gen* x, t_signal** sp, short*) {
    dsp_add(sink_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, t_int(sp[0]->s_n));
}

class ChainTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_order.clear();
        host->add_host_class("gen~", [] {
            setup(&gen_class, +[](long v) -> void* {
                auto* x = static_cast<t_gen*>(newobject(gen_class));
                z_dsp_setup(&x->ob, 1);
                outlet_new(x, "signal");
                x->value = float(v);
                return x;
            }, z_dsp_free, sizeof(t_gen), nullptr, A_DEFLONG, 0);
            addmess(gen_dsp, "dsp", A_CANT, 0);
            z_add_signalmethod();
        });
        host->add_host_class("sink~", [] {
            // The argument is optional and defaults to 0, so make("sink~") gives an ordinary sink.
            setup(&sink_class, +[](long last) -> void* {
                auto* x = static_cast<t_gen*>(newobject(sink_class));
                z_dsp_setup(&x->ob, 1);
                outlet_new(x, "signal");
                // Set after z_dsp_setup, so that the setup cannot overwrite the flag.
                if (last) x->ob.z_misc = Z_PUT_LAST;
                return x;
            }, z_dsp_free, sizeof(t_gen), nullptr, A_DEFLONG, 0);
            addmess(sink_dsp, "dsp", A_CANT, 0);
            z_add_signalmethod();
        });
    }
};

TEST_F(ChainTest, SourcesRunFirstCordsSumAndUnconnectedInletsReadZeros) {
    t_object* sink = make("sink~");
    t_object* lone = make("sink~");
    t_object* a = make("gen~", "2");
    t_object* b = make("gen~", "3");
    ASSERT_TRUE(host->connect(a, 0, sink, 0));
    ASSERT_TRUE(host->connect(b, 0, sink, 0));
    host->capture(sink, 0);
    host->capture(lone, 0);
    host->dsp_start();
    host->run_vectors(2);
    // Each vector runs four routines. The first "sink" is lone, which waits for nothing; the
    // connected sink has to follow both of its sources.
    EXPECT_EQ(g_order, (std::vector<std::string>{"sink", "gen 2", "gen 3", "sink", "sink", "gen 2", "gen 3", "sink"}));
    ASSERT_EQ(host->captured(sink, 0).size(), 128u);
    for (float v : host->captured(sink, 0)) ASSERT_EQ(v, 5.f);
    for (float v : host->captured(lone, 0)) ASSERT_EQ(v, 0.f);
    // A signal outlet can't feed a control-only inlet; freeing a source
    // rebuilds the chain without it.
    host->free(b);
    g_order.clear();
    host->run_vectors(1);
    EXPECT_EQ(g_order, (std::vector<std::string>{"sink", "gen 2", "sink"}));
}

TEST_F(ChainTest, ObjectsThatAskToRunLastDoSo) {
    // Made first and without cords, so neither creation order nor a dependency puts it at the end;
    // the flag has to.
    t_object* last = make("sink~", "1");
    t_object* gen = make("gen~", "1");
    t_object* sink = make("sink~");
    ASSERT_TRUE(host->connect(gen, 0, sink, 0));
    (void)last;
    host->dsp_start();
    host->run_vectors(1);
    EXPECT_EQ(g_order, (std::vector<std::string>{"gen 1", "sink", "sink last"}));
}

TEST_F(ChainTest, InputsFeedAndCaptureAcrossVectorSizes) {
    for (int vs : {16, 64, 256}) {
        host->reset();
        host->set_vectorsize(vs);
        t_object* sink = make("sink~");
        // 1000 is no multiple of 16, 64 or 256, so the input runs out inside a vector in each
        // pass.
        std::vector<float> ramp(1000);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
        host->set_input(sink, 0, ramp);
        host->capture(sink, 0);
        host->dsp_start();
        // This is 64, 16 or 4 vectors, 1024 samples each time. The last 24 lie past the end of the
        // input and read 0.
        host->run_vectors(1024 / vs);
        const auto& got = host->captured(sink, 0);
        ASSERT_EQ(got.size(), 1024u);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i < 1000 ? float(i) : 0.f) << vs << " " << i;
    }
}

TEST_F(ChainTest, TimeAdvancesOneVectorPerTick) {
    host->set_samplerate(48000);
    // 48 samples at 48 kHz last exactly 1 ms, so the three vectors start at 0, 1 and 2.
    host->set_vectorsize(48);
    make("gen~", "1");
    host->dsp_start();
    std::vector<double> seen;
    for (double t : {0.0, 1.0, 2.5, 3.0}) host->at(t, [&] { seen.push_back(host->now()); });
    // Time ends at 3, and the event due then has run although no fourth vector follows. The event
    // at 2.5 sees 2.5, not a vector boundary.
    host->run_vectors(3);
    // Each event runs before the first vector that starts at or after it.
    EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0, 2.5, 3.0}));
    EXPECT_DOUBLE_EQ(host->now(), 3.0);
}

}  // namespace
