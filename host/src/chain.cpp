// The signal chain: built from the signal objects and their cords, run once
// per vector.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>

#include "host_impl.h"

namespace orvane {

namespace {
bool g_in_perform = false;
}

bool Host::in_perform() { return g_in_perform; }

static bool is_signal_object(const HostObject* ho) {
    return ho->cls->signal && ho->cls->find("dsp") != nullptr;
}

int Host::Impl::chain_vs(int index) const {
    if (index == 0) return vs;
    if (index < 0 || size_t(index) > extra_chains.size()) return 0;
    const ExtraChain& e = extra_chains[size_t(index - 1)];
    const long long n = (long long)vs * e.up;
    return n % e.down == 0 ? int(n / e.down) : 0;
}

void Host::Impl::build_chain() {
    chain = Chain();
    chain.sr = sr;
    chain.vs = vs;
    dirty = false;
    perform_complaint = false;
    for (auto& [key, f] : feeds) {
        HostObject* ho = find_serial(key.serial);
        const int n = chain_vs(ho ? ho->chain : 0);
        f.vs = n > 0 ? n : vs;
    }
    build_one(chain, 0);
    for (size_t k = 0; k < extra_chains.size(); ++k) {
        ExtraChain& e = extra_chains[k];
        *e.chain = Chain();
        const int n = chain_vs(int(k + 1));
        if (n == 0) {
            host_complaint("chain " + std::to_string(k + 1) + ": vector size " + std::to_string(vs) + " times " +
                           std::to_string(e.up) + "/" + std::to_string(e.down) +
                           " is not a whole number: its objects do not run");
            continue;
        }
        e.chain->sr = sr * e.up / e.down;
        e.chain->vs = n;
        build_one(*e.chain, int(k + 1));
    }
}

void Host::Impl::build_one(Chain& c, int index) {
    const int cvs = c.vs;
    // Signal sources of every signal inlet.
    std::map<const Inlet*, std::vector<Outlet*>> sources;
    std::vector<HostObject*> nodes;
    for (auto& [serial, ho] : objects) {
        if (ho->freeing || ho->chain != index) continue;
        for (Outlet* o : ho->outlets) {
            if (!o->signal) continue;
            o->buffer.assign(size_t(cvs), 0.f);
            for (const Cord& cd : o->cords) {
                if (!cd.to->signal) continue;
                if (cd.to->owner->chain == index) sources[cd.to].push_back(o);
                else
                    host_complaint("signal cord from " + ho->cls->name + " to " + cd.to->owner->cls->name +
                                   " joins two chains: left out");
            }
        }
        if (is_signal_object(ho.get())) nodes.push_back(ho.get());
    }

    // Topological order of the signal cords, creation order among equals;
    // objects that ask to run last wait until nothing else is ready.
    std::map<HostObject*, int> indegree;
    std::map<HostObject*, std::vector<HostObject*>> after;
    for (HostObject* n : nodes) indegree[n] = 0;
    for (HostObject* n : nodes)
        for (Inlet* in : n->inlets)
            for (Outlet* src : sources[in])
                if (indegree.count(src->owner) && src->owner != n) {
                    after[src->owner].push_back(n);
                    ++indegree[n];
                } else if (src->owner == n) {
                    ++indegree[n];   // an object fed by itself is a loop
                }
    auto last = [](HostObject* n) { return (n->px()->z_misc & Z_PUT_LAST) != 0; };
    auto cmp = [&](HostObject* a, HostObject* b) {
        if (last(a) != last(b)) return last(a);   // false sorts first in a max-heap: invert
        return a->serial > b->serial;
    };
    std::priority_queue<HostObject*, std::vector<HostObject*>, decltype(cmp)> ready(cmp);
    for (HostObject* n : nodes)
        if (indegree[n] == 0) ready.push(n);
    std::vector<HostObject*> order;
    while (!ready.empty()) {
        HostObject* n = ready.top();
        ready.pop();
        order.push_back(n);
        for (HostObject* m : after[n])
            if (--indegree[m] == 0) ready.push(m);
    }
    if (order.size() != nodes.size()) {
        std::string names;
        for (HostObject* n : nodes)
            if (indegree[n] > 0) names += " " + n->cls->name;
        host_complaint("signal loop: these objects are left out of the chain:" + names);
    }

    building = &c;
    for (HostObject* n : order) {
        std::vector<std::unique_ptr<t_signal>> sigs;
        std::vector<t_signal*> sp;
        std::vector<short> count;
        for (Inlet* in : n->inlets) {
            if (!in->signal) continue;
            const std::vector<Outlet*>& srcs = sources[in];
            auto feed = feeds.find(FeedKey{n->serial, n->index_of(in)});
            Feed* f = feed == feeds.end() ? nullptr : &feed->second;
            float* vec;
            if (srcs.size() == 1 && !f) {
                vec = srcs[0]->buffer.data();
            } else {
                // Several cords are summed, none reads zeros: an inlet buffer of
                // its own, rewritten before the object runs.
                c.inlet_buffers.push_back(std::make_unique<std::vector<float>>(size_t(cvs), 0.f));
                vec = c.inlet_buffers.back()->data();
                Chain::Step s;
                s.kind = Chain::Step::sum;
                s.dst = vec;
                for (Outlet* o : srcs) s.srcs.push_back(o->buffer.data());
                s.feed = f;
                if (f) f->block.assign(size_t(cvs), 0.f);
                s.owner = n;
                c.steps.push_back(std::move(s));
            }
            sigs.push_back(std::make_unique<t_signal>(t_signal{long(cvs), vec, float(c.sr)}));
            count.push_back(short(srcs.size() + (f ? 1 : 0)));
        }
        for (Outlet* o : n->outlets) {
            if (!o->signal) continue;
            sigs.push_back(std::make_unique<t_signal>(t_signal{long(cvs), o->buffer.data(), float(c.sr)}));
            count.push_back(short(o->cords.size()));
        }
        for (auto& s : sigs) sp.push_back(s.get());
        sp.push_back(nullptr);
        count.push_back(0);
        const MethodEntry* dsp = n->cls->find("dsp");
        using F = void (*)(void*, t_signal**, short*);
        building_node = n;
        reinterpret_cast<F>(dsp->fn)(n->x, sp.data(), count.data());
        building_node = nullptr;
        for (auto& s : sigs) c.signals.push_back(std::move(s));
    }
    building = nullptr;
    c.built = true;
}

void Host::Impl::run_steps(Chain& c) {
    const int cvs = c.vs;
    running = &c;
    for (Chain::Step& s : c.steps) {
        if (s.kind == Chain::Step::sum) {
            std::memset(s.dst, 0, sizeof(float) * size_t(cvs));
            for (const float* src : s.srcs)
                for (int i = 0; i < cvs; ++i) s.dst[i] += src[i];
            if (s.feed)
                for (int i = 0; i < cvs; ++i) s.dst[i] += s.feed->block[size_t(i)];
            continue;
        }
        g_in_perform = true;
        t_int* r = s.fn(s.args.data());
        g_in_perform = false;
        if (r != s.args.data() + s.args.size() && !perform_complaint) {
            perform_complaint = true;
            host_complaint((s.owner ? s.owner->cls->name : std::string("?")) +
                           ": perform routine returned a wrong argument pointer");
        }
    }
    running = nullptr;
}

void Host::Impl::tick() {
    if (dirty || !chain.built) build_chain();
    for (auto& [key, f] : feeds) {
        const size_t n = size_t(f.vs > 0 ? f.vs : vs);
        if (f.block.size() != n) f.block.assign(n, 0.f);
        for (size_t i = 0; i < n; ++i) f.block[i] = f.pos < f.samples.size() ? f.samples[f.pos++] : 0.f;
    }
    run_steps(chain);
    for (ExtraChain& e : extra_chains)
        if (e.chain->built) run_steps(*e.chain);
    for (auto& [key, data] : captures) {
        HostObject* ho = find_serial(key.first);
        if (!ho || key.second < 0 || size_t(key.second) >= ho->outlets.size()) continue;
        const std::vector<float>& b = ho->outlets[size_t(key.second)]->buffer;
        data.insert(data.end(), b.begin(), b.end());
    }
}

}  // namespace orvane

using namespace orvane;

// Appends a perform routine to the chain being built; `arg(i)` gives word i.
template <class Arg>
static void add_perform(const char* who, t_perfroutine f, int n, bool args_missing, Arg&& arg) {
    Host::Impl& h = host_impl();
    if (!h.building) {
        h.host_complaint(std::string(who) + " outside a dsp routine");
        return;
    }
    if (!f || n < 0 || n > 4096 || args_missing) {
        h.host_complaint(std::string(who) + ": bad routine or arguments");
        return;
    }
    Chain::Step s;
    s.kind = Chain::Step::perform;
    s.fn = f;
    s.owner = h.building_node;
    s.args.push_back(reinterpret_cast<t_int>(f));
    for (int i = 0; i < n; ++i) s.args.push_back(arg(i));
    h.building->steps.push_back(std::move(s));
}

void dsp_add(t_perfroutine f, int n, ...) {
    va_list ap;
    va_start(ap, n);
    add_perform("dsp_add", f, n, false, [&](int) { return va_arg(ap, t_int); });
    va_end(ap);
}

void dsp_addv(t_perfroutine f, int n, void** args) {
    add_perform("dsp_addv", f, n, n > 0 && !args, [&](int i) { return reinterpret_cast<t_int>(args[i]); });
}

float sys_getsr(void) {
    Host::Impl& h = host_impl();
    return float(h.building ? h.building->sr : h.sr);
}

int sys_getblksize(void) {
    Host::Impl& h = host_impl();
    return h.building ? h.building->vs : h.vs;
}

int sys_getmaxblksize(void) {
    Host::Impl& h = host_impl();
    int m = std::max(h.vs, h.building ? h.building->vs : 0);
    for (size_t k = 0; k < h.extra_chains.size(); ++k) m = std::max(m, h.chain_vs(int(k + 1)));
    return m;
}

void set_zero(float* v, long n) {
    if (v && n > 0) std::memset(v, 0, sizeof(float) * size_t(n));
}

char* t_getbytes(long size) {
    if (size <= 0) return nullptr;
    return static_cast<char*>(std::malloc(size_t(size)));
}

void t_freebytes(void* p, long size) { std::free(p); }

void* dspchain_get(void) {
    Host::Impl& h = host_impl();
    if (h.building) return h.building;
    if (h.running) return h.running;
    return h.dsp_on ? static_cast<void*>(&h.chain) : nullptr;
}
