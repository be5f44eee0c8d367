import { clsx } from 'clsx'
import { twMerge } from 'tailwind-merge'

// Joins the class names that apply; of two utility classes that set the same property, the later wins.
export function cn(...inputs) {
  return twMerge(clsx(inputs))
}
