// A failed call rejects with a plain text (the back end's and the shell's errors) or, for faults of
// the page itself, with an Error: show the message when there is one, else the text form.
export function failureText(failure) {
  if (failure && typeof failure.message === 'string') return failure.message
  return String(failure ?? '')
}
