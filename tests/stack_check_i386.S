/* int32_t CallMeasuringStack(void *function, const uint32_t *arguments,
 *                            int32_t count, int32_t *bytesLeft)   (cdecl)
 *
 * Pushes count 32-bit arguments (the first pushed last, as C does), calls
 * the function and stores in *bytesLeft how many bytes of arguments were
 * still on the stack when it returned: 0 when the function removed its own
 * arguments (stdcall), 4 * count when it left them to the caller (cdecl).
 * The stack is put back either way and the function's result returned. */
    .text
    .globl _CallMeasuringStack
_CallMeasuringStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 8(%ebp), %eax      /* function */
    movl 12(%ebp), %edi     /* arguments */
    movl 16(%ebp), %ecx     /* count */
    movl %esp, %esi         /* the stack before the arguments */
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%edi,%ecx,4)
    decl %ecx
    jmp 1b
2:  call *%eax              /* esi, edi and ebx survive the call */
    movl %esi, %ecx
    subl %esp, %ecx         /* bytes the function did not remove */
    movl %esi, %esp
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
