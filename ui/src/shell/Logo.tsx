// The application's mark: a ring read as a gauge around a check; the maker's: a T in a square.
export function AppLogo(props: { size?: number }) {
  const size = props.size ?? 36;
  return (
    <svg width={size} height={size} viewBox="0 0 48 48" aria-hidden="true" class="logo">
      <circle cx="24" cy="24" r="19" fill="none" stroke="var(--logo-track)" stroke-width="6" />
      <path
        d="M24 5 A19 19 0 1 1 7.5 33.5"
        fill="none"
        stroke="var(--accent)"
        stroke-width="6"
        stroke-linecap="round"
      />
      <path
        d="M16 24.5 L21.5 30 L32 18.5"
        fill="none"
        stroke="var(--text)"
        stroke-width="4"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
  );
}

export function MakerLogo(props: { size?: number }) {
  const size = props.size ?? 36;
  return (
    <svg width={size} height={size} viewBox="0 0 48 48" aria-hidden="true" class="logo">
      <rect x="4" y="4" width="40" height="40" rx="9" fill="var(--maker)" />
      <path d="M14 15 H34 M24 15 V35" stroke="#ffffff" stroke-width="5" stroke-linecap="round" />
    </svg>
  );
}
