// The signal chain: built from the signal objects and their cords, run once
// per vector.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <unordered_map>
#include <utility>

#include "calls.h"
#include "host_impl.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace orvane {

// MXCSR bits: flush-to-zero (15) and denormals-are-zero (6); on AArch64 the
// FPCR's flush-to-zero (24).  Elsewhere the mode stays as the caller has it.
ChainFloatMode::ChainFloatMode() {
#if defined(__SSE__)
    saved_ = _mm_getcsr();
    _mm_setcsr(unsigned(saved_) | 0x8040u);
#elif defined(__aarch64__)
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    saved_ = v;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(v | (uint64_t(1) << 24)));
#endif
}

ChainFloatMode::~ChainFloatMode() {
#if defined(__SSE__)
    _mm_setcsr(unsigned(saved_));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
#endif
}

namespace {
bool is_signal_object(const HostObject* ho) {
    return ho->cls->signal && ho->cls->find("dsp") != nullptr;
}
}  // namespace

int Host::Impl::chain_vs(int index) const {
    if (index == 0) return vs;
    if (index < 0 || size_t(index) > extra_chains.size()) return 0;
    const ExtraChain& e = extra_chains[size_t(index - 1)];
    const long long n = (long long)vs * e.up;
    return n % e.down == 0 ? int(n / e.down) : 0;
}

namespace {
// The nodes that lie on a cycle of `after` (node -> the nodes it feeds):
// the members of its strongly connected components of more than one node,
// and the nodes that feed themselves.  Tarjan's algorithm, without recursion.
std::vector<char> loop_members(const std::vector<std::vector<size_t>>& after, const std::vector<char>& fed_by_itself) {
    const size_t n = after.size();
    constexpr size_t unseen = size_t(-1);
    std::vector<size_t> index(n, unseen), low(n, 0);
    std::vector<char> on_stack(n, 0), looped = fed_by_itself;
    std::vector<size_t> stack;
    std::vector<std::pair<size_t, size_t>> walk;   // node, next edge to follow
    size_t counter = 0;
    auto visit = [&](size_t v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        on_stack[v] = 1;
        walk.emplace_back(v, 0);
    };
    for (size_t root = 0; root < n; ++root) {
        if (index[root] != unseen) continue;
        visit(root);
        while (!walk.empty()) {
            const size_t v = walk.back().first;
            const size_t e = walk.back().second;
            if (e < after[v].size()) {
                ++walk.back().second;
                const size_t w = after[v][e];
                if (index[w] == unseen) visit(w);
                else if (on_stack[w]) low[v] = std::min(low[v], index[w]);
                continue;
            }
            walk.pop_back();
            if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[v]);
            if (low[v] != index[v]) continue;
            // v roots a component: everything above it on the stack.
            size_t size = 0;
            while (stack[stack.size() - 1 - size] != v) ++size;
            ++size;
            for (size_t i = stack.size() - size; i < stack.size(); ++i) {
                on_stack[stack[i]] = 0;
                if (size > 1) looped[stack[i]] = 1;
            }
            stack.resize(stack.size() - size);
        }
    }
    return looped;
}
}  // namespace

void Host::Impl::build_chain() {
    try {
        build_chains();
    } catch (...) {
        // Half built: the next vector builds again.
        dirty = true;
        throw;
    }
}

void Host::Impl::build_chains() {
    chain = Chain();
    chain.sr = sr;
    chain.vs = vs;
    dirty = false;
    perform_complaint = false;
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

    // The signal cords between the chain's objects.
    std::unordered_map<const HostObject*, size_t> at;
    for (size_t i = 0; i < nodes.size(); ++i) at[nodes[i]] = i;
    std::vector<std::vector<size_t>> after(nodes.size());
    std::vector<char> fed_by_itself(nodes.size(), 0);
    for (size_t i = 0; i < nodes.size(); ++i)
        for (Inlet* in : nodes[i]->inlets) {
            auto found = sources.find(in);
            if (found == sources.end()) continue;
            for (Outlet* src : found->second) {
                auto from = at.find(src->owner);
                if (from == at.end()) continue;
                if (from->second == i) fed_by_itself[i] = 1;
                else after[from->second].push_back(i);
            }
        }

    // A signal loop leaves its own objects out; whatever they feed reads
    // their silent outlets and runs.
    const std::vector<char> looped = loop_members(after, fed_by_itself);
    std::string names;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (looped[i]) names += " " + nodes[i]->cls->name;
    if (!names.empty()) host_complaint("signal loop: these objects are left out of the chain:" + names);

    // Topological order of the rest, creation order among equals; objects
    // that ask to run last wait until nothing else is ready.
    std::vector<int> indegree(nodes.size(), 0);
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!looped[i])
            for (size_t j : after[i]) ++indegree[j];
    auto last = [&](size_t i) { return (nodes[i]->px()->z_misc & Z_PUT_LAST) != 0; };
    auto cmp = [&](size_t a, size_t b) {
        if (last(a) != last(b)) return last(a);   // false sorts first in a max-heap: invert
        return nodes[a]->serial > nodes[b]->serial;
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(cmp)> ready(cmp);
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!looped[i] && indegree[i] == 0) ready.push(i);
    std::vector<HostObject*> order;
    while (!ready.empty()) {
        const size_t i = ready.top();
        ready.pop();
        order.push_back(nodes[i]);
        for (size_t j : after[i])
            if (!looped[j] && --indegree[j] == 0) ready.push(j);
    }

    // Set while the dsp routines run, and cleared however the build ends (a
    // dsp routine or a vector that runs out of memory included).
    struct Building {
        Host::Impl& h;
        Building(Host::Impl& host, Chain& chain) : h(host) { h.building = &chain; }
        ~Building() {
            h.building = nullptr;
            h.building_node = nullptr;
        }
        Building(const Building&) = delete;
        Building& operator=(const Building&) = delete;
    } building_now(*this, c);
    // What each object was given and added, for the observer.
    struct Placed {
        std::vector<float*> inlets;
        size_t first = 0, end = 0;   // its perform steps
    };
    std::unordered_map<const HostObject*, Placed> placed;
    for (HostObject* n : order) {
        std::vector<std::unique_ptr<t_signal>> sigs;
        std::vector<t_signal*> sp;
        std::vector<short> count;
        Placed& p = placed[n];
        // inlets' counts: cords and the program's signals
        for (Inlet* in : n->inlets) {
            if (!in->signal) continue;
            const std::vector<Outlet*>& srcs = sources[in];
            const int more = observer ? std::max(observer->program_signals(n->x, n->index_of(in)), 0) : 0;
            if (srcs.size() == 1) {
                // One cord: the inlet reads its outlet's buffer.
                float* vec = srcs[0]->buffer.data();
                sigs.push_back(std::make_unique<t_signal>(t_signal{long(cvs), vec, float(c.sr)}));
                count.push_back(short(1 + more));
                p.inlets.push_back(vec);
                continue;
            }
            // No cord reads zeros and several cords are summed: an inlet
            // buffer of its own, rewritten before the object runs.
            c.inlet_buffers.push_back(std::make_unique<SignalBuffer>(size_t(cvs), 0.f));
            float* vec = c.inlet_buffers.back()->data();
            Chain::Step s;
            s.kind = Chain::Step::sum;
            s.dst = vec;
            for (Outlet* o : srcs) s.srcs.push_back(o->buffer.data());
            c.steps.push_back(std::move(s));
            sigs.push_back(std::make_unique<t_signal>(t_signal{long(cvs), vec, float(c.sr)}));
            count.push_back(short(std::min<size_t>(srcs.size() + size_t(more), 32767)));
            p.inlets.push_back(vec);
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
        building_node = n;
        p.first = c.steps.size();
        {
            const Acting acting_now(*this, n->x);
            call_if<t_signal**, short*>(dsp->routine, n->x, sp.data(), count.data());
        }
        building_node = nullptr;
        p.end = c.steps.size();
        if (p.end > p.first) {
            c.steps[p.first].owner_starts = true;
            c.steps[p.end - 1].owner_done = true;
        }
        for (auto& s : sigs) c.signals.push_back(std::move(s));
    }
    c.built = true;
    if (observer) tell_built(c, index, placed);
}

// Tells the observer what each object of a chain just built was given: the
// vectors and perform routines of the objects that run, the outlet vectors
// of those left out (silent).
template <class Placed>
void Host::Impl::tell_built(Chain& c, int index, const std::unordered_map<const HostObject*, Placed>& placed) {
    std::vector<float*> outlets;
    std::vector<Host::Perform> performs;
    for (auto& [serial, ho] : objects) {
        if (ho->freeing || ho->chain != index) continue;
        outlets.clear();
        for (Outlet* o : ho->outlets)
            if (o->signal) outlets.push_back(o->buffer.data());
        auto p = placed.find(ho.get());
        if (p == placed.end() && outlets.empty()) continue;
        performs.clear();
        static const std::vector<float*> none;
        const std::vector<float*>& inlets = p == placed.end() ? none : p->second.inlets;
        if (p != placed.end())
            for (size_t k = p->second.first; k < p->second.end; ++k)
                if (c.steps[k].kind == Chain::Step::perform)
                    performs.push_back(Host::Perform{c.steps[k].fn, c.steps[k].args.data()});
        observer->object_built(Host::BuiltObject{ho->x, long(c.vs), inlets, outlets, performs});
    }
}

void Host::Impl::run_steps(Chain& c) {
    const int cvs = c.vs;
    Host::Observer* follower = observer && observer->follows_performs ? observer : nullptr;
    running = &c;
    for (Chain::Step& s : c.steps) {
        if (s.kind == Chain::Step::sum) {
            std::memset(s.dst, 0, sizeof(float) * size_t(cvs));
            for (const float* src : s.srcs)
                for (int i = 0; i < cvs; ++i) s.dst[i] += src[i];
            continue;
        }
        if (follower && s.owner_starts) follower->perform_starts(s.owner->x);
        t_int* r = s.fn(s.args.data());
        if (follower && s.owner_done) follower->perform_done(s.owner->x);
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
    if (observer) observer->vector_starts();
    {
        ChainFloatMode flush;
        run_steps(chain);
        for (ExtraChain& e : extra_chains)
            if (e.chain->built) run_steps(*e.chain);
    }
    if (observer) observer->vector_done();
}

}  // namespace orvane

using namespace orvane;

namespace {
// Appends a perform routine to the chain being built; `arg(i)` gives word i.
template <class Arg>
void add_perform(const char* who, t_perfroutine f, int n, bool args_missing, Arg&& arg) {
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
}  // namespace

void dsp_addw(t_perfroutine f, int n, const t_int* words, long nwords) {
    add_perform("dsp_add", f, n, n > nwords || !words, [&](int i) { return words[i]; });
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

void* dspchain_get(void) {
    Host::Impl& h = host_impl();
    if (h.building) return h.building;
    if (h.running) return h.running;
    return h.dsp_on ? static_cast<void*>(&h.chain) : nullptr;
}
