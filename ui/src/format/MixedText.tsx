// A sentence of one language that quotes addresses (URLs, IP addresses, paths): each address
// keeps its own left-to-right order inside the sentence's direction.
const ADDRESS = /(https?:\/\/[^\s()«»"]+|\b\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?\b|\/[\w.\-/]+)/g;

export function MixedText(props: { text: string }) {
  const parts = props.text.split(ADDRESS);
  return (
    <>
      {parts.map((part, i) =>
        i % 2 === 1 ? (
          <bdi key={i} dir="ltr">
            {part}
          </bdi>
        ) : (
          part
        ),
      )}
    </>
  );
}
