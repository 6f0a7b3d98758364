/* A 32-bit x86 program that only exits 0: whether the kernel runs such
   programs (it refuses them with "Exec format error" where it lacks the
   32-bit system call layer). */
.globl _start
_start:
    movl $1, %eax
    xorl %ebx, %ebx
    int $0x80
