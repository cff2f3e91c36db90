// The application's mark: an orange ring, a white gap and an orange centre,
// with a small pointer below.

export default function Logo({ size = 18, title }: { size?: number; title?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" role="img" aria-label={title ?? "MirabelQuill"}>
      <path d="M9.4 17.6 L12 23 L14.6 17.6 Z" fill="#EC6C1A" />
      <circle cx="12" cy="10" r="8.6" fill="#ffffff" stroke="#f26b1f" strokeWidth="2.8" />
      <circle cx="12" cy="10" r="4.3" fill="#f26b1f" />
    </svg>
  );
}
