import RoutePlaceholder from "../../components/RoutePlaceholder";

export default function Page() {
  return <RoutePlaceholder route="/search" />;
}
