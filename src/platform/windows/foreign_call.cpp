// The toolkit's Windows DLLs are built with MSVC. Their C++ exceptions are
// SEH exceptions of code 0xE06D7363, and libgcc's SEH handler lets every code
// but its own pass (unwind-seh.c: "if (ms_code != STATUS_GCC_THROW) return
// ExceptionContinueSearch"), so no catch of ours ever takes them and the
// process dies. The call therefore goes through a small frame of our own,
// written in assembly with an exception handler of its own: for such an
// exception the handler copies the message, destroys the thrown object as
// the catch would, and unwinds to that frame, which returns 1. MSVC's frame
// handlers destroy their locals during that unwind; GCC's run nothing.
#include "platform/foreign_call.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD MSVC_CXX_EXCEPTION = 0xE06D7363;
constexpr ULONG_PTR MSVC_MAGIC_FIRST = 0x19930520;
constexpr ULONG_PTR MSVC_MAGIC_LAST = 0x19930522;
constexpr char STD_EXCEPTION_TYPE[] = ".?AVexception@std@@";

// The MSVC x64 throw information; the int fields are offsets from the
// throwing module's base.
struct ThrowInfo {
  UINT attributes;
  int destructor;
  int forward_compat;
  int catchable_types;
};
struct CatchableTypes {
  int count;
  int types[1];
};
struct CatchableType {
  UINT properties;
  int type_descriptor;
  int this_offset;
  int vbase_descriptor;  // negative when the type is no virtual base
  int vbase_offset;
  int size;
  int copy_function;
};
struct TypeDescriptor {
  const void* vtable;
  void* spare;
  char name[1];
};

}  // namespace

// What the handler leaves for the call; filled without allocating, while the
// exception is being dispatched.
struct MurmelForeignCatch {
  bool has_what = false;
  char what[1024] = {};
};

extern "C" {
int murmel_foreign_call(void (*body)(void*), void* context, MurmelForeignCatch* caught);
extern char murmel_foreign_call_caught[];
EXCEPTION_DISPOSITION murmel_foreign_call_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                  DISPATCHER_CONTEXT* dispatch);
}

// The frame: 40 bytes of stack (the callee's 32-byte home area and the
// MurmelForeignCatch pointer at 32), so the handler finds the pointer at the
// establisher frame + 32. The unwind lands on murmel_foreign_call_caught with
// the stack as it was at the call.
asm(R"(
  .text
  .p2align 4
  .globl murmel_foreign_call
  .def murmel_foreign_call; .scl 2; .type 32; .endef
  .seh_proc murmel_foreign_call
murmel_foreign_call:
  subq $40, %rsp
  .seh_stackalloc 40
  .seh_endprologue
  .seh_handler murmel_foreign_call_handler, @except
  movq %r8, 32(%rsp)
  movq %rcx, %rax
  movq %rdx, %rcx
  callq *%rax
  xorl %eax, %eax
  addq $40, %rsp
  retq
  .globl murmel_foreign_call_caught
murmel_foreign_call_caught:
  movl $1, %eax
  addq $40, %rsp
  retq
  .seh_endproc
)");

namespace {

// The std::exception inside a thrown MSVC object, or null when it is none.
const void* std_exception_of(const EXCEPTION_RECORD& record) {
  if (record.NumberParameters < 4) return nullptr;
  const ULONG_PTR magic = record.ExceptionInformation[0];
  if (magic < MSVC_MAGIC_FIRST || magic > MSVC_MAGIC_LAST) return nullptr;
  const auto* object = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
  const auto* info = reinterpret_cast<const ThrowInfo*>(record.ExceptionInformation[2]);
  const auto* base = reinterpret_cast<const char*>(record.ExceptionInformation[3]);
  if (!object || !info || !base || !info->catchable_types) return nullptr;
  const auto* types = reinterpret_cast<const CatchableTypes*>(base + info->catchable_types);
  for (int i = 0; i < types->count; ++i) {
    const auto* type = reinterpret_cast<const CatchableType*>(base + types->types[i]);
    const auto* descriptor = reinterpret_cast<const TypeDescriptor*>(base + type->type_descriptor);
    if (std::strcmp(descriptor->name, STD_EXCEPTION_TYPE) != 0) continue;
    if (type->vbase_descriptor >= 0) return nullptr;  // a virtual base: not worth reading
    return object + type->this_offset;
  }
  return nullptr;
}

// std::exception's table: the deleting destructor, then what().
const char* msvc_what(const void* exception) {
  using What = const char* (*)(const void*);
  const auto* table = *static_cast<What const* const*>(exception);
  return table[1](exception);
}

void destroy_thrown_object(const EXCEPTION_RECORD& record) {
  const ULONG_PTR magic = record.ExceptionInformation[0];
  if (record.NumberParameters < 4 || magic < MSVC_MAGIC_FIRST || magic > MSVC_MAGIC_LAST) return;
  auto* object = reinterpret_cast<void*>(record.ExceptionInformation[1]);
  const auto* info = reinterpret_cast<const ThrowInfo*>(record.ExceptionInformation[2]);
  const auto* base = reinterpret_cast<const char*>(record.ExceptionInformation[3]);
  if (!object || !info || !base || !info->destructor) return;
  reinterpret_cast<void (*)(void*)>(const_cast<char*>(base) + info->destructor)(object);
}

}  // namespace

EXCEPTION_DISPOSITION murmel_foreign_call_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                  DISPATCHER_CONTEXT* dispatch) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  if (record->ExceptionCode != MSVC_CXX_EXCEPTION) return ExceptionContinueSearch;
  auto* caught = *reinterpret_cast<MurmelForeignCatch**>(static_cast<char*>(frame) + 32);
  if (const void* exception = std_exception_of(*record)) {
    if (const char* what = msvc_what(exception)) {
      caught->has_what = true;
      std::strncpy(caught->what, what, sizeof caught->what - 1);
    }
  }
  destroy_thrown_object(*record);
  RtlUnwindEx(frame, murmel_foreign_call_caught, record, reinterpret_cast<void*>(1), context,
              dispatch->HistoryTable);
  return ExceptionContinueSearch;  // not reached: the unwind does not return
}

namespace murmel::platform {

std::optional<ForeignException> call_catching_foreign(void (*body)(void*), void* context) {
  MurmelForeignCatch caught;
  if (murmel_foreign_call(body, context, &caught) == 0) return std::nullopt;
  return ForeignException{caught.has_what ? caught.what : ""};
}

}  // namespace murmel::platform
