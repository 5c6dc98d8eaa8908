// The allocation interposer of the test programs (alloc_counter.cpp, the
// library orvane_alloc_counter): every program that links it has its malloc
// family and its operator new and delete go through it, the plug-ins'
// included, on to the allocator that would have served them (the C
// library's, or the sanitizers').  It counts heap calls and can make a
// class's allocation fail.
#pragma once

namespace orvane::torture {

// False where the program's allocations could not be interposed.
bool alloc_counter_available();

// Heap calls (allocations and frees) made while the signal chains run a
// vector, from the call to alloc_counter_arm on.
void alloc_counter_arm();
long perform_allocations();
void* first_perform_allocation_caller();
void reset_perform_allocations();

// Every heap call (allocation or free), wherever it is made, while `on`: for
// programs that check a path allocates nothing.  Off at first.
void count_every_allocation(bool on);
long every_allocation();

// Class allocations: object records (newobject), the host allocator's blocks
// (t_getbytes), and every malloc, calloc, realloc, aligned allocation and
// operator new that a plug-in's own code calls (std::vector and the like
// included).  Counted from the first call of either function below on, for
// the plug-ins loaded at that call or the last one.  `class_allocations`
// counts them; `fail_class_allocation(n)` makes the n-th from now fail, once
// (0: none does): null from malloc and its kin, std::bad_alloc from operator
// new, as when memory runs out.
long long class_allocations();
void fail_class_allocation(long long n);

// Any allocation, the host's own and the C++ library's included: the n-th
// from now fails, once (0: none does), as class allocations fail above.
void fail_allocation(long long n);

}  // namespace orvane::torture
